// kvarn-render's reading of MIDI files and the length of what it renders, run as a process.
#include "MidiBytes.h"
#include "RenderProcess.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
namespace mb = midi_bytes;

struct Render : RenderProcess
{
    // Both channels of a WAV the program wrote.
    juce::AudioBuffer<float> read (const char* name) const
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file (name)), true));
        // A missing or broken WAV gives an empty buffer, so that a length check fails on 0 samples
        // instead of a null reader being used.
        if (reader == nullptr)
            return {};
        juce::AudioBuffer<float> audio (2, static_cast<int> (reader->lengthInSamples));
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        return audio;
    }
};

// Index of the first sample above `level` on either channel, or -1.
int firstAbove (const juce::AudioBuffer<float>& audio, float level)
{
    // The comparison is strict: at level 0 the first sample that isn't exactly zero counts. An
    // empty buffer yields -1 with neither channel touched.
    for (int i = 0; i < audio.getNumSamples(); ++i)
        if (std::abs (audio.getSample (0, i)) > level || std::abs (audio.getSample (1, i)) > level)
            return i;
    return -1;
}

// A RIFF file of the given form around the chunk (whose name and size are big-endian, as a MIDI
// chunk's; RIFF's own are little-endian, hence the fix-up).
mb::Bytes riff (const char* form, mb::Bytes inner)
{
    // `inner` must have its 8 bytes of name and size, or the subtraction wraps round. For the RMID
    // case it has 44 bytes: its own 8, a 14-byte MIDI header and a 22-byte note track, so 36 goes
    // in as hex 24 00 00 00. That is even; an odd length would call for a padding byte, which
    // isn't added here.
    const auto size = static_cast<std::uint32_t> (inner.size() - 8);
    for (int i = 0; i < 4; ++i)
        inner[static_cast<size_t> (4 + i)] = static_cast<std::uint8_t> (size >> (8 * i));
    mb::Bytes out { 'R', 'I', 'F', 'F' };
    // The outer size counts the four letters of the form and the whole inner chunk, but not the
    // RIFF name and size themselves: 44 + 4 = 48.
    const auto total = static_cast<std::uint32_t> (inner.size() + 4);
    for (int i = 0; i < 4; ++i)
        out.push_back (static_cast<std::uint8_t> (total >> (8 * i)));
    out.insert (out.end(), form, form + 4);
    out.insert (out.end(), inner.begin(), inner.end());
    return out;
}

// One note at 0.5 s (tick 480 at the default 120 BPM), released at 1.0 s.
const mb::Bytes kNoteTrack = mb::track (mb::note (480, 960));
} // namespace

TEST (RenderMidi, SmpteTimeIsCountedInRealFramesDropFrameAt29_97)
{
    // 2 s of frames at 40 ticks a frame. Drop-frame timecode runs at 29.97 frames a second, so
    // its tick 2398 lands at 2398 / (29.97 x 40) = 2.000334 s, sample 96016 at 48 kHz; read as
    // 29 or 30 frames a second the note would come 3300 samples late or 96 samples early.
    const struct
    {
        int frames;
        std::uint32_t tick;
        int sample;
    } cases[] = { { 24, 1920, 96000 }, { 25, 2000, 96000 }, { 29, 2398, 96016 }, { 30, 2400, 96000 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.frames);
        const Render r;
        mb::write (r.file ("smpte.mid"), mb::join ({ mb::header (0, 1, mb::smpte (c.frames, 40)), mb::track (mb::note (c.tick, c.tick + 40)) }));
        const auto run = r.run ({ "--seconds", "2.1", r.file ("smpte.mid").getFullPathName(), r.file ("out.wav").getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.err;
        const auto audio = r.read ("out.wav");
        const auto first = firstAbove (audio, 0.0f);
        // No sound may come before the note's sample, which catches a clock that runs too fast; a
        // silent render gives -1 and fails here as well. The 48 samples allowed after it are 1 ms.
        EXPECT_GE (first, c.sample);
        EXPECT_LT (first, c.sample + 48);
    }
}

TEST (RenderMidi, ADamagedFileIsRefusedSayingWhereAndWhy)
{
    // Standing first, this track makes the shortened note track number 2, with tracks counted from
    // 1.
    const auto tempoTrack = mb::track ({ { 0, { 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20 } } });
    auto cutShort = mb::join ({ mb::header (1, 2, 480), tempoTrack, kNoteTrack });
    cutShort.resize (cutShort.size() - 5); // the note track holds 14 bytes; 9 are left
    const struct
    {
        const char* what;
        mb::Bytes bytes;
        // Offsets count from 0 at the start of the file. The header chunk takes 8 + 6 = 14 bytes,
        // so what follows begins at byte 14. A track's name and size then end at byte 21, its
        // first delta time is byte 22, and the stray data byte 0x45 is byte 23. XMET promises 256
        // bytes and none follow.
        const char* reason;
    } cases[] = {
        { "text", { 'h', 'e', 'l', 'l', 'o', '\n' }, "it does not begin with an MThd header" },
        { "a track cut short", cutShort, "track 2 is cut short: its chunk promises 14 bytes and the file holds 9 of them" },
        { "a missing track", mb::join ({ mb::header (1, 2, 480), kNoteTrack }), "its header promises 2 tracks and the file holds 1" },
        { "a chunk that is no chunk", mb::join ({ mb::header (0, 1, 480), { 0, 1, 2, 3, 0, 0, 0, 0 }, kNoteTrack }),
          "at byte 14 there is no track but an unknown chunk '\\x00\\x01\\x02\\x03'" },
        { "an unknown chunk past the end", mb::join ({ mb::header (0, 1, 480), { 'X', 'M', 'E', 'T', 0, 0, 1, 0 } }),
          "at byte 14 there is no track but an unknown chunk 'XMET' that runs past the end of the file" },
        { "an unknown frame rate", mb::join ({ mb::header (0, 1, mb::smpte (27, 40)), kNoteTrack }), "its SMPTE time division -27 is none of -24, -25, -29, -30" },
        { "data with no status", mb::join ({ mb::header (0, 1, 480), mb::track ({ { 0, { 0x45, 0x40 } } }) }), "track 1, byte 23: a data byte with no status before it" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const Render r;
        mb::write (r.file ("bad.mid"), c.bytes);
        const auto run = r.run ({ r.file ("bad.mid").getFullPathName(), r.file ("out.wav").getFullPathName() });
        EXPECT_EQ (run.exitCode, 2);
        EXPECT_EQ (run.err, "kvarn-render: '" + r.file ("bad.mid").getFullPathName() + "' is not a standard MIDI file: " + c.reason + "\n");
        EXPECT_FALSE (r.file ("out.wav").exists());
    }
}

TEST (RenderMidi, IsLenientWherePlayersAreAndSaysSoWhenAFileHoldsNoNote)
{
    const struct
    {
        const char* what;
        // Each file holds the same note from 0.5 s to 1.0 s, so one set of checks serves them all.
        // Times handed to mb::track are deltas: 480 and again 480 put the release at tick 960. In
        // the running status case the second event leaves out its status byte, so 0x90 still
        // holds, and its velocity of 0 makes it a release.
        mb::Bytes bytes;
    } lenient[] = {
        { "a garbage byte after the last track", mb::join ({ mb::header (0, 1, 480), kNoteTrack, { 0x00 } }) },
        { "no end-of-track event", mb::join ({ mb::header (0, 1, 480), mb::track (mb::note (480, 960), false) }) },
        { "an unknown chunk before the track", mb::join ({ mb::header (0, 1, 480), mb::chunk ("XMET", { 1, 2, 3 }), kNoteTrack }) },
        { "running status", mb::join ({ mb::header (0, 1, 480), mb::track ({ { 480, { 0x90, 69, 127 } }, { 480, { 69, 0 } } }) }) },
        { "an RMID file", riff ("RMID", mb::chunk ("data", mb::join ({ mb::header (0, 1, 480), kNoteTrack }))) },
    };
    for (const auto& c : lenient)
    {
        SCOPED_TRACE (c.what);
        const Render r;
        mb::write (r.file ("in.mid"), c.bytes);
        const auto run = r.run ({ "--tail", "0.5", r.file ("in.mid").getFullPathName(), r.file ("out.wav").getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.err;
        EXPECT_EQ (run.err, "");
        const auto audio = r.read ("out.wav");
        // The last event at 1.0 s and the tail of 0.5 s make 1.5 s x 48000.
        EXPECT_EQ (audio.getNumSamples(), 72000);
        // Both sides are divided as integers, so samples 24000 to 24047 pass; for a silent render
        // -1 / 48 is 0, which fails.
        EXPECT_EQ (firstAbove (audio, 0.0f) / 48, 24000 / 48); // the note within a millisecond of 0.5 s
    }

    const Render r;
    // A controller change and a program change, the second at tick 960. The length goes by the
    // last event and not the last note, so 72000 samples come out again, and the lack of notes is
    // a warning with exit code 0.
    mb::write (r.file ("quiet.mid"), mb::join ({ mb::header (0, 1, 480), mb::track ({ { 480, { 0xb0, 1, 64 } }, { 480, { 0xc0, 5 } } }) }));
    const auto run = r.run ({ "--tail", "0.5", r.file ("quiet.mid").getFullPathName(), r.file ("out.wav").getFullPathName() });
    EXPECT_EQ (run.exitCode, 0);
    EXPECT_EQ (run.err, "kvarn-render: '" + r.file ("quiet.mid").getFullPathName() + "' holds no note; the render is silent\n");
    EXPECT_EQ (r.read ("out.wav").getNumSamples(), 72000);
}

TEST (RenderMidi, AFileAskingForMoreThanADayIsRefusedUnlessAPartIsAskedFor)
{
    // One delta time of 2^28 - 1 ticks at 96 a beat and 120 BPM: 1,398,101.3 s; the note ends half a
    // second later, and the longest tail is a minute: 1,398,161.8 s, 388 h 22 min.
    const Render r;
    mb::write (r.file ("long.mid"), mb::join ({ mb::header (0, 1, 96), mb::track (mb::note (0x0fffffff, 0x0fffffff + 96)) }));
    auto run = r.run ({ r.file ("long.mid").getFullPathName(), r.file ("out.wav").getFullPathName() });
    EXPECT_EQ (run.exitCode, 2);
    // The seconds are rounded but the minutes are cut off: 1398161.8 s becomes 1398162, while the
    // 1362 s beyond 388 h are 22.7 minutes, shown as 22.
    EXPECT_TRUE (run.err.contains ("asks for 388 h 22 min (1398162 s)")) << run.err;
    EXPECT_TRUE (run.err.contains ("--seconds")) << run.err;
    EXPECT_EQ (run.err.trimEnd().indexOfChar ('\n'), -1) << run.err;
    EXPECT_FALSE (r.file ("out.wav").exists());

    // Neither an explicit tail nor the lowest rate lifts the limit: the notes alone take over 16
    // days.
    run = r.run ({ "--tail", "86400", "--rate", "8000", r.file ("long.mid").getFullPathName(), r.file ("out.wav").getFullPathName() });
    EXPECT_EQ (run.exitCode, 2);
    // --seconds sets the length itself, so the file's own length no longer counts; the note lies
    // far beyond the 48000 samples written.
    run = r.run ({ "--seconds", "1", r.file ("long.mid").getFullPathName(), r.file ("out.wav").getFullPathName() });
    EXPECT_EQ (run.exitCode, 0) << run.err;
    EXPECT_EQ (r.read ("out.wav").getNumSamples(), 48000);
}

TEST (RenderMidi, TheDefaultTailRunsUntilTheEchoHasDiedAwayAtMostAMinute)
{
    const float quiet = std::pow (10.0f, -96.0f / 20.0f);
    const Render r;
    mb::write (r.file ("note.mid"), mb::join ({ mb::header (0, 1, 480), kNoteTrack }));
    // A long, loud echo: the old fixed tail of 2 s cut it off far above the noise floor.
    const auto run = r.run ({ "--rate", "8000", "--set", "r26=0.8", "--set", "r27=0.8", r.file ("note.mid").getFullPathName(),
                              r.file ("echo.wav").getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    const auto audio = r.read ("echo.wav");
    const int n = audio.getNumSamples();
    // 3 s is the release at 1.0 s plus 2 s, and 61 s is the release plus the longest tail. This
    // one has to be an ASSERT, since the checks below index back from `n` and up to sample 24000.
    ASSERT_GT (n, 8000 * 3);
    EXPECT_LT (n, 8000 * 61);
    EXPECT_GT (audio.getMagnitude (8000 * 3 - 800, 800), 0.01f);
    // It ends with the first 100 ms that stay below -96 dBFS on both channels.
    EXPECT_LT (audio.getMagnitude (n - 800, 800), quiet);
    // The sample just before the last window must still be loud enough on one channel; if it were
    // quiet too, a quiet window would have been complete one sample earlier and the render would
    // have run too long.
    EXPECT_GE (std::max (std::abs (audio.getSample (0, n - 801)), std::abs (audio.getSample (1, n - 801))), quiet);

    // A note never released never decays: a minute after it, the render stops.
    mb::write (r.file ("held.mid"), mb::join ({ mb::header (0, 1, 480), mb::track ({ { 480, { 0x90, 69, 127 } } }) }));
    ASSERT_EQ (r.run ({ "--rate", "8000", r.file ("held.mid").getFullPathName(), r.file ("held.wav").getFullPathName() }).exitCode, 0);
    // The only event is at tick 480, which is 0.5 s or sample 4000 at 8 kHz; the tail then runs to
    // its limit of 480000 samples.
    EXPECT_EQ (r.read ("held.wav").getNumSamples(), 4000 + 8000 * 60);
}

TEST (RenderMidi, ChannelsAndTracksPlayAsAFileHoldingOnlyThem)
{
    // Two tracks, each with notes on channels 1 and 2, the tempo (60 BPM) in the first: whatever is
    // chosen must sound as a file holding just that, the tempo map still read from the first track.
    using Timed = std::vector<std::pair<std::uint32_t, mb::Bytes>>;
    // 0x0f4240 is 1000000 microseconds a beat, so 480 ticks last 1 s and the latest release, at
    // tick 1680, falls at 3.5 s, inside the 4 s rendered below.
    const mb::Bytes tempo { 0xff, 0x51, 0x03, 0x0f, 0x42, 0x40 };
    const auto notes = [] (int channel, int key, std::uint32_t on, std::uint32_t off) {
        // Channels count from 1 on the command line and from 0 in the status byte: channel 2 gives
        // 0x91 and 0x81.
        const auto c = static_cast<std::uint8_t> (channel - 1), k = static_cast<std::uint8_t> (key);
        return Timed { { on, { static_cast<std::uint8_t> (0x90 | c), k, 100 } }, { off, { static_cast<std::uint8_t> (0x80 | c), k, 0 } } };
    };
    const auto first1 = notes (1, 60, 0, 480), first2 = notes (2, 64, 960, 1440);
    const auto second1 = notes (1, 72, 1200, 1680), second2 = notes (2, 48, 240, 720);
    // A type 1 file of the tempo and these parts of track 1, and these of track 2.
    const auto file = [&] (std::initializer_list<const Timed*> one, std::initializer_list<const Timed*> two) {
        // The tempo stays in the first track even when no notes go there, and the second track is
        // written even when it is empty, so the header's promise of two tracks holds for each
        // selection.
        Timed a { { 0, tempo } }, b;
        for (const auto* part : one)
            a.insert (a.end(), part->begin(), part->end());
        for (const auto* part : two)
            b.insert (b.end(), part->begin(), part->end());
        // The parts hold absolute ticks and can be out of order once joined. The sort has to be
        // stable to keep the tempo, put in first, ahead of a note that also starts at tick 0.
        const auto order = [] (const auto& x, const auto& y) { return x.first < y.first; };
        std::stable_sort (a.begin(), a.end(), order);
        std::stable_sort (b.begin(), b.end(), order);
        return mb::join ({ mb::header (1, 2, 480), mb::track (mb::at (a)), mb::track (mb::at (b)) });
    };

    const Render r;
    mb::write (r.file ("all.mid"), file ({ &first1, &first2 }, { &second1, &second2 }));
    const auto all = r.file ("all.mid").getFullPathName();
    const auto render = [&] (const juce::StringArray& options, const juce::String& midi) {
        auto args = options;
        // A fixed rate and length make the WAV files comparable byte by byte; otherwise a
        // selection that ends earlier could give a shorter file.
        args.addArray ({ "--rate", "8000", "--seconds", "4", midi, r.file ("out.wav").getFullPathName() });
        const auto run = r.run (args);
        EXPECT_EQ (run.exitCode, 0) << run.err;
        juce::MemoryBlock bytes;
        r.file ("out.wav").loadFileAsData (bytes);
        return std::make_pair (bytes, run.err);
    };

    const auto [whole, note] = render ({}, all);
    EXPECT_EQ (note, "kvarn-render: '" + all + "' holds notes on channels 1 (2 notes), 2 (2 notes), all played by the one voice; "
                                               "--channel N plays only channel N\n");
    const struct
    {
        juce::StringArray options;
        mb::Bytes alone;
    } cases[] = {
        { { "--channel", "1" }, file ({ &first1 }, { &second1 }) },
        { { "--channel=2" }, file ({ &first2 }, { &second2 }) },
        { { "--track", "2" }, file ({}, { &second1, &second2 }) },
        { { "--track", "1", "--channel", "2" }, file ({ &first2 }, {}) },
        { { "--channel", "2", "--channel", "1", "--track", "2", "--track", "1" }, file ({ &first1, &first2 }, { &second1, &second2 }) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.options.joinIntoString (" "));
        const auto [chosen, said] = render (c.options, all);
        EXPECT_EQ (said, "");
        mb::write (r.file ("alone.mid"), c.alone);
        // Only the sound is compared, since the file holding just the chosen part may itself have
        // both channels and draw the note about --channel.
        EXPECT_TRUE (chosen == render ({}, r.file ("alone.mid").getFullPathName()).first);
        // Catches options that do nothing: the result may equal the full render only where the
        // choice covers everything, which is the last case, with repeated options adding up.
        EXPECT_EQ (chosen == whole, c.alone == file ({ &first1, &first2 }, { &second1, &second2 }));
    }

    // Nothing chosen that sounds: silence, and where the notes are.
    const auto [silent, why] = render ({ "--channel", "5" }, all);
    EXPECT_EQ (why, "kvarn-render: '" + all + "' holds no note on the channels and tracks chosen (it has notes on channels 1 (2 notes), "
                                              "2 (2 notes), in tracks 1 (2 notes), 2 (2 notes)); the render is silent\n");
    // Channels run from 1 to 16 and tracks from 1 to the file's two. The last entry has no MIDI
    // file: the only name, added below, is the output.
    for (const auto& refused : { juce::StringArray { "--channel", "0", all }, juce::StringArray { "--channel", "17", all },
                                 juce::StringArray { "--track", "0", all }, juce::StringArray { "--track", "3", all },
                                 juce::StringArray { "--channel", "1" } })
    {
        SCOPED_TRACE (refused.joinIntoString (" "));
        auto args = refused;
        // A name of its own, because out.wav is already there from the renders above and would
        // fail the check that no file is made.
        args.add (r.file ("refused.wav").getFullPathName());
        const auto run = r.run (args);
        EXPECT_EQ (run.exitCode, 2);
        EXPECT_TRUE (run.err.startsWith ("kvarn-render: --")) << run.err;
        EXPECT_EQ (run.err.trimEnd().indexOfChar ('\n'), -1) << run.err;
        EXPECT_FALSE (r.file ("refused.wav").exists());
    }
}
