/*
 * Checks the saved-state block in its raw and text forms. Helpers build blocks of chosen version
 * and size, and the tests pass them to StateBlock's static functions: faultOf and fromBytes for
 * raw bytes, toText and fromText for text, sameSound for comparing two blocks. A block is whole
 * when size and version agree, 392 bytes with version 1 or 400 with version 2, and a decoded text
 * must meet the same rule.
 */
#include "processor/Reactor.h"
#include "processor/Sounds.h"
#include "processor/StateBlock.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using testing_support::Bytes;
using testing_support::saveState;
using testing_support::stateBlock;

namespace
{
// Cuts the last 8 bytes off a 400-byte block to get the shorter layout. The version is a parameter
// so that a mismatched pair, such as version 2 in 392 bytes, can be made too.
Bytes version1 (int version)
{
    auto bytes = stateBlock (version, 3, gj::defaults());
    bytes.resize (392);
    return bytes;
}

// The framework's own text form of some bytes: what settings files and LV2 sessions hold.
std::string frameworkText (const Bytes& bytes) { return juce::MemoryBlock (bytes.data(), bytes.size()).toBase64Encoding().toStdString(); }

std::optional<StateBlock> fromText (const std::string& text) { return StateBlock::fromText (text.data(), text.size()); }
} // namespace

TEST (StateBlock, AWholeBlockIsOneOfTheTwoSizesWithThatSizesVersion)
{
    struct Case
    {
        const char* what;
        Bytes bytes;
        StateBlock::Fault fault;
    };
    auto longer = stateBlock (2, 0, gj::defaults());
    longer.push_back (0);
    const Case cases[] = {
        { "version 2, 400 bytes", stateBlock (2, 0, gj::defaults()), StateBlock::Fault::none },
        { "version 1, 392 bytes", version1 (1), StateBlock::Fault::none },
        { "version 1 in 400 bytes", stateBlock (1, 0, gj::defaults()), StateBlock::Fault::version },
        { "version 2 in 392 bytes", version1 (2), StateBlock::Fault::version },
        { "version 3", stateBlock (3, 0, gj::defaults()), StateBlock::Fault::version },
        { "401 bytes", longer, StateBlock::Fault::size },
        { "nothing", {}, StateBlock::Fault::size },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (StateBlock::faultOf (c.bytes.data(), c.bytes.size()), c.fault) << c.what;
        EXPECT_EQ (StateBlock::fromBytes (c.bytes.data(), c.bytes.size()).has_value(), c.fault == StateBlock::Fault::none) << c.what;
    }
    // A null pointer is reported as a size fault even when the length passed with it is a valid
    // one.
    EXPECT_EQ (StateBlock::faultOf (nullptr, 400), StateBlock::Fault::size);
}

// The text form is the framework's, so settings files and sessions written before still read, and
// what is written now reads back as the same bytes.
TEST (StateBlock, ItsTextFormIsTheFrameworksAndReadsBackWhole)
{
    Reactor reactor;
    reactor.loadSound (9);
    reactor.english = true;
    const auto saved = saveState (reactor);
    const auto text = StateBlock::toText (saved.data(), saved.size());
    EXPECT_EQ (text.toStdString(), frameworkText (saved));

    for (const auto& bytes : { saved, version1 (1) })
    {
        const auto block = fromText (frameworkText (bytes));
        ASSERT_TRUE (block) << bytes.size();
        // Compares size as well as content, so a version 1 block must come back as 392 bytes, not
        // widened to 400.
        EXPECT_EQ (Bytes (block->data(), block->data() + block->size()), bytes);
    }
    const auto block = StateBlock::fromText (text);
    ASSERT_TRUE (block);
    EXPECT_EQ (block->soundIndex(), 9);
    EXPECT_EQ (block->version(), 2);
}

// A damaged settings file or session: the length before the dot is a claim, never a size to make.
TEST (StateBlock, ATextThatIsNotAWholeBlockIsRefusedWhateverItClaims)
{
    const auto whole = frameworkText (stateBlock (2, 0, gj::defaults()));
    auto wrongCharacter = whole;
    // The framework's base64 alphabet has no '/', so this character can't be decoded although the
    // text keeps its length.
    wrongCharacter[whole.size() / 2] = '/';
    auto wrongLength = whole;
    // Turns the leading 400 into 399 while the characters after the dot still encode 400 bytes.
    wrongLength.replace (0, 3, "399");
    const std::string texts[] = {
        "-5.AAAA",
        "4000000000.AAAAAAAA",
        "18446744073709551616." + whole.substr (4),
        "",
        "400.",
        whole.substr (0, whole.size() - 1),
        whole + "A",
        " " + whole,
        wrongCharacter,
        wrongLength,
        frameworkText (stateBlock (1, 0, gj::defaults())), // a whole length, the wrong version
        frameworkText (version1 (2)),
        frameworkText (Bytes (400, 0)),
    };
    for (const auto& text : texts)
        EXPECT_FALSE (fromText (text)) << text.substr (0, 40);
    EXPECT_FALSE (StateBlock::fromText (nullptr, 10));
}

TEST (StateBlock, TwoBlocksHoldTheSameSoundWhateverTheirLanguageAndWidth)
{
    const auto a = stateBlock (2, 4, gj::sound (4), 0, 1060);
    const auto b = stateBlock (2, 4, gj::sound (4), 1, 1500);
    auto otherValue = a;
    // Each value takes 4 bytes, and flipping one bit in one of them is enough to make the sounds
    // differ.
    otherValue[StateBlock::kValuesAt + 4 * gj::kCutoff] ^= 1;
    auto otherSound = a;
    // The values are still those of sound 4; the index alone makes the blocks differ.
    otherSound[StateBlock::kSoundAt] = 5;
    EXPECT_TRUE (StateBlock::sameSound (a.data(), a.size(), b.data(), b.size()));
    EXPECT_FALSE (StateBlock::sameSound (a.data(), a.size(), otherValue.data(), otherValue.size()));
    EXPECT_FALSE (StateBlock::sameSound (a.data(), a.size(), otherSound.data(), otherSound.size()));
    EXPECT_FALSE (StateBlock::sameSound (a.data(), a.size(), a.data(), 399)) << "a cut block holds no sound";
}
