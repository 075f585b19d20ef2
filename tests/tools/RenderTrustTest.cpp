// kvarn-render against hostile input and a hostile world, run as a process: files too large or
// endless, times past any render, a closed standard output, a render that fails with a state to
// save; and the layout of the WAV it writes.
#include "MidiBytes.h"
#include "MidiFileReader.h"
#include "RenderProcess.h"
#include "WavLayout.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <fcntl.h>
#include <unistd.h>

namespace
{
namespace ps = process_support;
namespace mb = midi_bytes;

using Render = RenderProcess;

std::uint32_t little32 (const juce::MemoryBlock& bytes, size_t at)
{
    return juce::ByteOrder::littleEndianInt (static_cast<const char*> (bytes.getData()) + at);
}

// The chunks of a RIFF or RF64 file after its 12-byte head: name and the size it declares.
std::vector<std::pair<juce::String, std::uint32_t>> chunksOf (const juce::MemoryBlock& bytes)
{
    std::vector<std::pair<juce::String, std::uint32_t>> chunks;
    for (size_t at = 12; at + 8 <= bytes.getSize();)
    {
        const auto size = little32 (bytes, at + 4);
        chunks.emplace_back (juce::String (static_cast<const char*> (bytes.getData()) + at, 4), size);
        if (chunks.back().first == "data")
            break;
        at += 8 + size + (size & 1);
    }
    return chunks;
}
} // namespace

TEST (RenderTrust, InputTooLargeOrEndlessIsRefusedBeforeItIsReadWhole)
{
    const Render r;
    // A sparse file of 100 GB takes no room, and reading it whole would take all memory.
    const auto huge = r.path ("huge.mid");
    ASSERT_EQ (truncate ((juce::File (huge).create(), huge.toRawUTF8()), 100000000000LL), 0);
    const struct
    {
        juce::String input;
        juce::String said;
    } cases[] = {
        { huge, "'" + huge + "' is 100000000000 bytes, larger than the 64 MiB allowed" },
        { "/dev/zero", "'/dev/zero' goes on past the 64 MiB allowed" },
    };
    for (const auto& c : cases)
    {
        const auto run = r.run ({ c.input, r.path ("out.wav") });
        EXPECT_EQ (run.exitCode, 2);
        EXPECT_EQ (run.err, "kvarn-render: " + c.said + "\n");
    }
    EXPECT_EQ (testing_support::listing (r.scratch.dir), "huge.mid:f");
}

TEST (RenderTrust, AClosedOrReadOnlyStandardOutputIsAnErrorNeverASuccess)
{
    // The framework's message socket would take a closed descriptor 1, and the WAV go into it.
    const Render r;
    for (const auto* script : { "exec \"$@\" >&-", "exec \"$@\" 1</dev/null" })
        for (const auto* seconds : { "0.1", "30" })
        {
            SCOPED_TRACE (juce::String (script) + " " + seconds);
            const auto run = r.shell (script, { "--seconds", seconds, "-" });
            EXPECT_EQ (run.exitCode, 2);
            EXPECT_TRUE (run.err.startsWith ("kvarn-render: standard output is ")) << run.err;
            EXPECT_TRUE (run.err.endsWith ("; name an output file instead of '-'\n")) << run.err;
        }
    const auto snapshot = ps::run ({ "sh", "-c", "exec \"$@\" >&-", "sh", "env", "HOME=" + r.logs.dir.getFullPathName(), KVARN_SNAPSHOT_PATH, "-" },
                                   r.inLogs());
    EXPECT_EQ (snapshot.exitCode, 2);
    EXPECT_EQ (snapshot.err, "kvarn-snapshot: standard output is closed; name an output file instead of '-'\n");
}

TEST (RenderTrust, TheStateIsSavedOnlyWhenTheWholeRenderSucceeds)
{
    const Render r;
    const auto state = r.path ("sound.kvarn");
    // A render that fails for a full device, and one cut by a file size limit, leave no state behind.
    const auto full = r.run ({ "--seconds", "1", "--save-state", state, "/dev/full" });
    EXPECT_EQ (full.exitCode, 2);
    EXPECT_EQ (full.err, "kvarn-render: cannot write '/dev/full': No space left on device\n");
    const auto cut = r.shell ("ulimit -f 64 && exec \"$@\"", { "--seconds", "10", "--save-state", state, r.path ("out.wav") });
    EXPECT_EQ (cut.exitCode, 2);
    EXPECT_EQ (testing_support::listing (r.scratch.dir), "");

    const auto whole = r.run ({ "--seconds", "0.1", "--save-state", state, r.path ("out.wav") });
    EXPECT_EQ (whole.exitCode, 0) << whole.err;
    EXPECT_EQ (testing_support::listing (r.scratch.dir), "out.wav:f sound.kvarn:f");
}

TEST (RenderTrust, ANoteTimedPastAnyRenderNeverSoundsAtTheStart)
{
    // 6000 waits of the longest delta at the slowest tempo: a note some 2.7e13 s in, whose sample
    // position at 384 kHz is past what 64 bits hold.
    std::vector<mb::Event> events { { 0, { 0xff, 0x51, 0x03, 0xff, 0xff, 0xff } } };
    for (int i = 0; i < 6000; ++i)
        events.push_back ({ 0x0fffffff, { 0xff, 0x01, 0x00 } });
    events.push_back ({ 0, { 0x90, 69, 127 } });
    const Render r;
    mb::write (juce::File (r.path ("far.mid")), mb::join ({ mb::header (0, 1, 1), mb::track (events) }));

    const auto run = r.run ({ "--rate", "384000", "--seconds", "0.5", r.path ("far.mid"), r.path ("out.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    juce::MemoryBlock wav;
    juce::File (r.path ("out.wav")).loadFileAsData (wav);
    ASSERT_EQ (wav.getSize(), kWavHeaderBytes + 192000u * 8u);
    for (size_t at = kWavHeaderBytes; at < wav.getSize(); at += 4)
        ASSERT_EQ (little32 (wav, at), 0u) << "sample byte " << at;
}

TEST (RenderTrust, TheWavHasTheFloatFormatChunkAndAFactChunkInBothForms)
{
    // RIFF: JUNK (room to grow into RF64), the 18-byte format of IEEE float with no extension, the
    // frame count, the samples. RF64 (past 4 GiB of samples): ds64 in the JUNK's place, the rest alike.
    const Render r;
    const auto run = r.run ({ "--rate", "44100", "--seconds", "0.5", r.path ("out.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    juce::MemoryBlock file;
    juce::File (r.path ("out.wav")).loadFileAsData (file);
    const auto* bytes = static_cast<const char*> (file.getData());
    ASSERT_EQ (file.getSize(), kWavHeaderBytes + 22050u * 8u);
    EXPECT_EQ (juce::String (bytes, 4), "RIFF");
    EXPECT_EQ (little32 (file, 4), file.getSize() - 8);
    using Chunks = std::vector<std::pair<juce::String, std::uint32_t>>;
    EXPECT_EQ (chunksOf (file), (Chunks { { "JUNK", 28 }, { "fmt ", 18 }, { "fact", 4 }, { "data", 22050 * 8 } }));
    EXPECT_EQ (juce::ByteOrder::littleEndianShort (bytes + 56), 3); // IEEE float
    EXPECT_EQ (juce::ByteOrder::littleEndianShort (bytes + 72), 0); // no extension
    EXPECT_EQ (little32 (file, 82), 22050u);                        // frames in fact

    const std::uint64_t frames = 600000000; // 4.8 GB of samples
    const auto wide = wavHeader (48000, frames);
    const juce::MemoryBlock head (wide.data(), wide.size());
    EXPECT_EQ (juce::String (reinterpret_cast<const char*> (wide.data()), 4), "RF64");
    EXPECT_EQ (chunksOf (head), (Chunks { { "ds64", 28 }, { "fmt ", 18 }, { "fact", 4 }, { "data", 0xffffffff } }));
    const auto little64 = [&] (size_t at) { return static_cast<std::uint64_t> (little32 (head, at)) | static_cast<std::uint64_t> (little32 (head, at + 4)) << 32; };
    EXPECT_EQ (little64 (20), frames * 8 + kWavHeaderBytes - 8);                          // RIFF size
    EXPECT_EQ (little64 (28), frames * 8);                                                // data size
    EXPECT_EQ (little64 (36), frames);                                                    // frames
    EXPECT_EQ (std::memcmp (wide.data() + 48, wavHeader (48000, 10).data() + 48, 26), 0); // the format chunk as in RIFF

    // The framework reads both forms as float stereo of their length (the RF64 one as a sparse
    // file of its whole size); sox reads the file without a warning.
    const auto big = r.file ("big.wav");
    big.replaceWithData (wide.data(), wide.size());
    ASSERT_EQ (truncate (big.getFullPathName().toRawUTF8(), static_cast<off_t> (kWavHeaderBytes + frames * 8)), 0);
    juce::WavAudioFormat format;
    for (const auto& [name, length] : { std::pair<const char*, juce::int64> { "out.wav", 22050 }, { "big.wav", frames } })
    {
        SCOPED_TRACE (name);
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::FileInputStream (r.file (name)), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_TRUE (reader->usesFloatingPointData);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->lengthInSamples, length);
    }
    if (! juce::File ("/usr/bin/sox").existsAsFile())
        GTEST_SKIP() << "sox is not installed (setup.sh's test packages bring it)";
    const auto sox = ps::run ({ "sox", "-V2", r.path ("out.wav"), "-n", "stat" }, r.inLogs());
    EXPECT_EQ (sox.exitCode, 0);
    EXPECT_FALSE (sox.err.containsIgnoreCase ("warn")) << sox.err;
    EXPECT_EQ (sox.err.fromFirstOccurrenceOf ("Samples read:", false, false).trimStart().getIntValue(), 44100) << sox.err; // both channels
}
