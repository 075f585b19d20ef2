// kvarn-render's --sound, --state and --save-state, run as a process.
#include "fuzz/StateCheck.h"
#include "processor/Sounds.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{
using testing_support::Bytes;
using testing_support::stateBlock;

using Outcome = process_support::Finished;

// GoogleTest makes a new fixture object for each test, so each has its own scratch member and can
// reuse names such as out.wav.
class RenderState : public ::testing::Test
{
protected:
    juce::File file (const char* name) const { return scratch.dir.getChildFile (name); }

    Outcome render (const juce::StringArray& options) const { return testing_support::runRender (options); }

    // The result of the load is not checked: a file that is absent gives empty bytes, which
    // expectBlock then reports as a wrong size.
    Bytes read (const juce::File& f) const
    {
        juce::MemoryBlock block;
        f.loadFileAsData (block);
        const auto* data = static_cast<const std::uint8_t*> (block.getData());
        return Bytes (data, data + block.getSize());
    }

    // The assertion returns from this helper only. A test whose write fails is marked as failed
    // but still goes on to run the program.
    void writeBytes (const juce::File& f, const Bytes& bytes) const { ASSERT_TRUE (f.replaceWithData (bytes.data(), bytes.size())); }

    const testing_support::ScratchFolder scratch;
};

// Checks a saved version 2 block field by field. The parameters lie between byte 8 and the
// language word at 392, four bytes each, so parameter 40 is read at 8 + 4 x 40 = 168. The size has
// to be asserted first, since the last word read ends at byte 400.
void expectBlock (const Bytes& bytes, int sound, const gj::ParamValues& values, bool english, int width)
{
    ASSERT_EQ (bytes.size(), size_t (400));
    EXPECT_EQ (statecheck::wordInt (bytes.data(), 0), 2);
    EXPECT_EQ (statecheck::wordInt (bytes.data(), 4), sound);
    // Parameters before kMatrix must come back exactly, with a tolerance of zero; from kMatrix on
    // they may differ by kMatrixRounding.
    for (int i = 0; i < gj::kNumParams; ++i)
        EXPECT_NEAR (statecheck::wordFloat (bytes.data(), 8 + 4 * i), values[size_t (i)], i < gj::kMatrix ? 0.0f : statecheck::kMatrixRounding) << "parameter " << i;
    EXPECT_EQ (statecheck::wordInt (bytes.data(), 392), english ? 1 : 0);
    EXPECT_EQ (statecheck::wordInt (bytes.data(), 396), width);
}

TEST_F (RenderState, ABuiltInSoundWithASetIsWhatTheSavedStateHolds)
{
    const auto run = render ({ "--sound", "010", "--set", "r40=0.5", "--save-state", file ("saved.bin").getFullPathName(),
                               "--seconds", "0.05", file ("out.wav").getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output();

    // Sound 010 is the tenth, hence index 9 both here and in the saved block.
    auto expected = gj::sound (9);
    expected[40] = 0.5f;
    expectBlock (read (file ("saved.bin")), 9, expected, false, 1060);
}

TEST_F (RenderState, AStateFileIsLoadedAndSetsApplyAfterIt)
{
    // The values of sound 4 are stored under sound index 13, so the check shows that the file's
    // own values are kept and not replaced by those of the sound it names.
    auto values = gj::sound (4);
    values[gj::kCutoff] = 0.77f;
    writeBytes (file ("v2.bin"), stateBlock (2, 13, values, 1, 1500));

    auto run = render ({ "--state", file ("v2.bin").getFullPathName(), "--set", "r13=0.1", "--save-state", file ("out2.bin").getFullPathName(),
                         "--seconds", "0.05", file ("out.wav").getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output();
    auto expected = values;
    expected[gj::kRes] = 0.1f;
    expectBlock (read (file ("out2.bin")), 13, expected, true, 1500);

    // A version 1 file: its own sound range, and a new instance's language and width.
    auto v1 = stateBlock (1, 12, gj::sound (6), 0, 0);
    // The cut at 392 drops the language and width words, which a version 1 block does not carry.
    v1.resize (392);
    writeBytes (file ("v1.bin"), v1);
    run = render ({ "--state", file ("v1.bin").getFullPathName(), "--save-state", file ("out1.bin").getFullPathName(),
                    "--seconds", "0.05", file ("out.wav").getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output();
    // Index 12 lies outside the version 1 range and comes back as 7, while the values stay those
    // of sound 6. What is saved is a full version 2 block.
    expectBlock (read (file ("out1.bin")), 7, gj::sound (6), false, 1060);
}

TEST_F (RenderState, AFileThatIsNoStateBlockIsRefusedWithOneLine)
{
    // Each variant breaks the valid block in one way: 401 bytes, version 1 at version 2's length,
    // or version 2 at version 1's length. Byte 0 is the low byte of the version word, so changing
    // it alone turns 2 into 1.
    auto valid = stateBlock (2, 0, gj::defaults(), 0, 1060);
    auto tooLong = valid;
    tooLong.push_back (0);
    auto wrongVersion = valid;
    wrongVersion[0] = 1;
    auto shortOfVersion2 = valid;
    shortOfVersion2.resize (392);

    struct Case
    {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        { "long.bin", tooLong },
        { "v1-400.bin", wrongVersion },
        { "v2-392.bin", shortOfVersion2 },
        { "empty.bin", {} },
    };
    for (const auto& c : cases)
    {
        writeBytes (file (c.name), c.bytes);
        const auto run = render ({ "--state", file (c.name).getFullPathName(), file ("out.wav").getFullPathName() });
        EXPECT_EQ (run.exitCode, 2) << c.name;
        EXPECT_TRUE (run.output().startsWith ("kvarn-render: ")) << run.output();
        EXPECT_TRUE (run.output().contains (c.name)) << run.output();
        // trimEnd takes off the closing newline, so a newline still found would mean a second
        // line.
        EXPECT_EQ (run.output().trimEnd().indexOfChar ('\n'), -1) << run.output();
        EXPECT_FALSE (file ("out.wav").exists()) << c.name;
    }

    // The plain 16 is refused although 016 names the last sound. In the last case the word that
    // follows --state is the output path added below.
    for (const auto& options : { juce::StringArray { "--state", file ("missing.bin").getFullPathName() },
                                 juce::StringArray { "--sound", "16" },
                                 juce::StringArray { "--sound", "-1" },
                                 juce::StringArray { "--state" } })
    {
        auto withOutput = options;
        withOutput.add (file ("out.wav").getFullPathName());
        const auto run = render (withOutput);
        EXPECT_EQ (run.exitCode, 2) << options.joinIntoString (" ");
        EXPECT_EQ (run.output().trimEnd().indexOfChar ('\n'), -1) << run.output();
    }
}
} // namespace
