// The tools in the faceplate's words, run as a process: sounds by the numbers the faceplate shows,
// --set in the units it shows, and sound files named where something else belongs.
#include "RenderProcess.h"

#include "processor/Parameters.h"

namespace
{
// Each call of saved() reuses the same two names, saved.kvarn and out.wav, so a test that needs an
// earlier result must copy it before the next call.
struct Render : RenderProcess
{
    // The sound file kvarn-render saves for the options, and what it said.
    std::pair<juce::MemoryBlock, juce::String> saved (juce::StringArray options) const
    {
        // Without this, a run that failed to write its state would leave the previous call's file
        // to be read as its own. With the file gone, the block stays empty and soundOf() gives -1.
        juce::File (path ("saved.kvarn")).deleteFile();
        options.addArray ({ "--seconds", "0", "--save-state", path ("saved.kvarn"), path ("out.wav") });
        const auto finished = run (options);
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
        // returning void. After a failed run the caller still gets a block, possibly empty.
        EXPECT_EQ (finished.exitCode, 0) << options.joinIntoString (" ") << ": " << finished.err;
        juce::MemoryBlock block;
        juce::File (path ("saved.kvarn")).loadFileAsData (block);
        return { block, finished.err };
    }
};

// Byte 4 holds the sound counted from 0, so the faceplate's 009 is stored as 8. A block that is
// not 400 bytes long gives -1, which matches no expected index.
int soundOf (const juce::MemoryBlock& block) { return block.getSize() == 400 ? static_cast<const std::uint8_t*> (block.getData())[4] : -1; }

// The values are 4-byte floats that start at byte 8, so a 400-byte block has room for indexes 0 to
// 97. Nothing here checks the size, so the caller must know it.
float valueOf (const juce::MemoryBlock& block, int index)
{
    float v = 0.0f;
    std::memcpy (&v, static_cast<const char*> (block.getData()) + 8 + 4 * index, 4);
    return v;
}
} // namespace

TEST (FaceplateWords, ASoundNumberIsTheOneTheFaceplateShowsAndAnAmbiguousOneIsRefused)
{
    const Render r;
    // The index is the number less one, and the count of digits matters: 01 to 08 have two, 009 to
    // 016 have three. So "012" is index 11, while "12" is among the refused below.
    const std::pair<const char*, int> numbers[] = { { "01", 0 }, { "02", 1 }, { "08", 7 }, { "009", 8 }, { "012", 11 }, { "016", 15 } };
    for (const auto& [number, index] : numbers)
    {
        const auto [block, said] = r.saved ({ "--sound", number });
        EXPECT_EQ (soundOf (block), index) << number;
        // The space after the number makes it match whole: without it, "01" would also accept a
        // line that begins with 012.
        EXPECT_TRUE (said.startsWith ("sound: " + juce::String (number) + " ")) << said;
    }
    EXPECT_EQ (r.saved ({ "--sound", "012" }).second, juce::String::fromUTF8 ("sound: 012 K\xc3\xb6l / Eld\n"));
    // The name is found although it is typed in lower case and with a plain a for the ä.
    EXPECT_EQ (r.saved ({ "--sound", "magnetfalt" }).second, juce::String::fromUTF8 ("sound: 03 Magnetf\xc3\xa4lt\n"));

    // A number is ambiguous when both ways of counting reach a sound: 12 is index 11 as 012, or
    // index 12, shown as 013. Counted from 0, 16 would be past the last index, 15, so only 016 is
    // offered; 17 fits neither way.
    const std::pair<const char*, const char*> refused[] = {
        { "12", "--sound 12: could be the faceplate's 012 K\xc3\xb6l / Eld or, counted from 0 as earlier versions did, 013 K\xc3\xb6l / Is; "
                "write 012 or 013 as the faceplate does" },
        { "1", "--sound 1: could be the faceplate's 01 Nattpass or, counted from 0 as earlier versions did, 02 Syrabad; write 01 or 02 as "
               "the faceplate does" },
        { "0", "--sound 0: the faceplate's numbers begin at 01; counted from 0 as earlier versions did, it is 01 Nattpass; write 01" },
        { "16", "--sound 16: the faceplate writes it 016 (016 K\xc3\xb6l / Gnista); write 016" },
        { "17", "--sound takes a built-in sound, 01..08 or 009..016 as the faceplate numbers them, or its name, not '17' (--list-sounds "
                "shows them)" },
        { "0012", "--sound takes a built-in sound, 01..08 or 009..016 as the faceplate numbers them, or its name, not '0012' (--list-sounds "
                  "shows them)" },
    };
    for (const auto& [value, said] : refused)
    {
        const auto run = r.run ({ "--sound", value, r.path ("out.wav") });
        EXPECT_EQ (run.exitCode, 2);
        EXPECT_EQ (run.err, "kvarn-render: " + juce::String::fromUTF8 (said) + "\n");
    }
    // Both files come from the saved() calls above; the refused runs add no other.
    EXPECT_EQ (testing_support::listing (r.scratch.dir), "out.wav:f saved.kvarn:f");
}

TEST (FaceplateWords, SetTakesTheFaceplatesUnitsAndGivesWhatTheFaceplateShows)
{
    const Render r;
    // The cases vary the space before the unit, its letter case, the sign, and names that contain
    // spaces or a ">".
    const struct
    {
        const char* set;
        int index;
        const char* shown; // what the faceplate then shows
    } cases[] = {
        { "cutoff=395Hz", gj::kCutoff, "395 Hz" },
        { "cutoff=1000 Hz", gj::kCutoff, "1000 Hz" },
        { "cutoff=1000hz", gj::kCutoff, "1000 Hz" },
        { "level=50%", gj::kLevel, "50%" },
        { "time=300ms", gj::kEchoTime, "300 ms" },
        { "interval=7st", gj::kInterval, "7 st" },
        { "interval=-12 st", gj::kInterval, "-12 st" },
        { "fine=-5ct", gj::kFine, "-5 ct" },
        { "lfo b=2x", gj::kLfoB, "2.000x" },
        { "lfo a=1.5Hz", gj::kLfoA, "1.50 Hz" },
        { "lfo a > pitch=-30%", gj::kMatrix, "-30%" },
    };
    for (const auto& c : cases)
    {
        const auto [block, said] = r.saved ({ "--set", c.set });
        // ASSERT ends the test here, because valueOf() would read past the end of a shorter block.
        ASSERT_EQ (block.getSize(), 400u) << c.set;
        // The stored float is turned back into text before comparing, so the test needs neither
        // the parameter's scale nor an exact float.
        EXPECT_EQ (valueText (c.index, valueOf (block, c.index)), c.shown) << c.set;
    }
    // A plain number is still the parameter's own value.
    EXPECT_EQ (valueOf (r.saved ({ "--set", "cutoff=0.5" }).first, gj::kCutoff), 0.5f);

    // These are only the beginnings of the messages. Those that stop at "takes " or "or " leave
    // out range text that follows; the end of one is checked after the loop.
    const std::pair<const char*, const char*> refused[] = {
        { "cutoff=10Hz", "--set: r12 (CUTOFF) takes " },
        { "cutoff=30000 Hz", "--set: r12 (CUTOFF) takes " },
        { "cutoff=300ms", "--set: r12 (CUTOFF) is shown in Hz, not ms" },
        { "level=150%", "--set: r29 (LEVEL) takes 0% to 100%, not 150%" },
        { "cutoff=395", "--set: r12 (CUTOFF) takes its own value 0..1, or " },
        { "cutof=0.5", "--set: no parameter 'cutof' (did you mean CUTOFF?)" },
        { "cutoff=fast", "--set takes P=V (P is rK or a parameter's name, V its value), not 'cutoff=fast'" },
    };
    for (const auto& [set, said] : refused)
    {
        const auto run = r.run ({ "--set", set, r.path ("refused.wav") });
        EXPECT_EQ (run.exitCode, 2) << set;
        EXPECT_TRUE (run.err.startsWith ("kvarn-render: " + juce::String (said))) << run.err;
        // Once the final newline is trimmed, any newline left would mean the refusal took more
        // than one line.
        EXPECT_EQ (run.err.trimEnd().indexOfChar ('\n'), -1) << run.err;
    }
    // The upper limit is built with valueText() from the value 1, so it follows the parameter's
    // scale, while the refused value is repeated as typed, with no space before Hz.
    const auto range = r.run ({ "--set", "cutoff=10Hz", r.path ("refused.wav") });
    EXPECT_TRUE (range.err.endsWith (" to " + valueText (gj::kCutoff, 1.0f) + ", not 10Hz\n")) << range.err;
    EXPECT_FALSE (juce::File (r.path ("refused.wav")).exists());
}

TEST (FaceplateWords, ASoundFileWhereAnotherFileBelongsIsAnsweredWithTheStateOption)
{
    const Render r;
    ASSERT_EQ (r.saved ({ "--sound", "05" }).second.isNotEmpty(), true);
    // saved() deletes saved.kvarn before it runs, so the copy is what can be given to --state at
    // the end. The space in its name makes the suggested option need quotes.
    juce::File (r.path ("saved.kvarn")).copyFileTo (juce::File (r.path ("My Bass.kvarn")));
    const auto song = juce::File (r.path ("song.mid"));
    // A complete file without notes: one track, 96 ticks per quarter note, and a 4-byte track body
    // holding just the end-of-track event.
    const juce::uint8 midi[] = { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 4, 0, 0xff, 0x2f, 0 };
    song.replaceWithData (midi, sizeof (midi));
    const auto bass = r.path ("My Bass.kvarn");

    // Other.kvarn is not written by this test, so its answer has to come from the name, and having
    // no space it is suggested without quotes. /dev/zero never ends, so it must be refused without
    // being read to its end. The out.wav used as a wrong state is the one saved() left.
    const std::pair<juce::StringArray, juce::String> cases[] = {
        { { bass, r.path ("x.wav") },
          "'" + bass + "' is a KVARN sound file: to play its sound, give it as --state '" + bass + "' (the MIDI file comes before the output)" },
        { { "--sound", bass, r.path ("x.wav") }, "--sound takes a built-in sound; '" + bass + "' is a KVARN sound file: to play its sound, give it as --state '" + bass + "'" },
        { { "--sound", "Other.kvarn", r.path ("x.wav") }, "--sound takes a built-in sound; 'Other.kvarn' is a KVARN sound file: to play its sound, give it as --state Other.kvarn" },
        { { "--state", song.getFullPathName(), r.path ("x.wav") }, "--state '" + song.getFullPathName() + "' is a MIDI file, not a KVARN sound file" },
        { { "--state", r.path ("none.kvarn"), r.path ("x.wav") }, "no sound file '" + r.path ("none.kvarn") + "'" },
        { { "--state", "/dev/zero", r.path ("x.wav") }, "--state '/dev/zero' is a device, not a KVARN sound file" },
        { { "--state", r.path ("out.wav"), r.path ("x.wav") }, "--state '" + r.path ("out.wav") + "' is a WAV file, not a KVARN sound file" },
    };
    for (const auto& [args, said] : cases)
    {
        const auto run = r.run (args);
        EXPECT_EQ (run.exitCode, 2);
        EXPECT_EQ (run.err, "kvarn-render: " + said + "\n");
    }
    // Each case names x.wav as its output, so this one check covers them all.
    EXPECT_FALSE (juce::File (r.path ("x.wav")).exists());

    // Given as --state, the file plays its sound, and the help says so.
    EXPECT_EQ (soundOf (r.saved ({ "--state", bass }).first), 4);
    const auto help = r.run ({ "--help" }).out.toString();
    EXPECT_TRUE (help.contains ("--state FILE       a KVARN sound file (.kvarn")) << help;
    EXPECT_TRUE (help.contains ("The MIDI file's own tempo map times its notes; --tempo changes none of that.")) << help;
    EXPECT_TRUE (help.contains (valueText (gj::kCutoff, 0.5f) + "). --list-parameters gives each range and unit")) << help;
}
