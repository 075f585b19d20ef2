/*
 * Runs the kvarn-render program as a user would and judges it by its exit code, its messages and
 * the files it leaves. A test puts its input in a scratch folder of its own, runs the program to
 * its end, then reads the WAV through openWav or compares whole files byte for byte. Tests that
 * care which stream a text went to use process_support::run and look at out and err apart; the
 * others take the combined output(). Files are often rewritten under the same name within a test,
 * so the helpers delete old ones where a leftover could pass for a new result. A refused command
 * line must end with exit code 2.
 */
#include "TestSupport.h"
#include "WavLayout.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
using Scratch = testing_support::ScratchFolder;
using testing_support::runRender;

// A MIDI file with one note: at 120 BPM in the tempo map (type 1: tempo in its own track) the
// note starts on beat 2 (0.5 s) and ends on beat 3 (1.0 s).
void writeMidi (const juce::File& file, bool typeOne, int tempoMicrosPerBeat = 500000)
{
    juce::MidiFile midi;
    // A beat is 480 ticks, so the note-on at tick 480 comes one beat in: 0.5 s at 500000
    // microseconds a beat, 1.0 s at 1000000.
    midi.setTicksPerQuarterNote (480);
    juce::MidiMessageSequence tempo, notes;
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (tempoMicrosPerBeat), 0);
    notes.addEvent (juce::MidiMessage::noteOn (1, 69, static_cast<juce::uint8> (127)), 480);
    notes.addEvent (juce::MidiMessage::noteOff (1, 69), 960);
    if (typeOne)
    {
        // The order matters to callers: the tempo becomes track 1 and the note track 2, which is
        // the track a test has to choose with --track to hear anything.
        midi.addTrack (tempo);
        midi.addTrack (notes);
    }
    else
    {
        // A type 0 file has a single track, so the tempo event joins the notes. It has to stand
        // before them, because a MIDI file stores each time as a distance from the event before.
        notes.addSequence (tempo, 0);
        notes.sort();
        midi.addTrack (notes);
    }
    // A FileOutputStream on an existing file writes on from its end, so without the delete a
    // second call with the same name would append a second MIDI file to the first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    // A failure here returns from this helper only, not from the test. The stream is flushed and
    // closed as the function ends, so the file is complete before the program is started on it.
    ASSERT_TRUE (midi.writeTo (out, typeOne ? 1 : 0));
}

// Returns null when the file is no readable WAV, so callers check before they use it. The reader
// owns the stream; the flag has the stream deleted also when no reader can be made.
std::unique_ptr<juce::AudioFormatReader> openWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (new juce::FileInputStream (file), true));
}
} // namespace

TEST (RenderTool, RendersAMidiFileAsAFloatStereoWavWithNotesAtTheirTimes)
{
    Scratch scratch;
    for (const bool typeOne : { false, true })
    {
        SCOPED_TRACE (typeOne ? "type 1" : "type 0");
        const auto mid = scratch.path ("note.mid");
        const auto wav = scratch.path ("note.wav");
        writeMidi (juce::File (mid), typeOne);

        // A block of 100 does not divide the note's start: 22050 = 220 x 100 + 50, so the note has
        // to begin 50 samples into a block and not at its edge.
        const auto run = runRender ({ "--rate", "44100", "--block", "100", "--tail", "0.5", mid, wav });
        ASSERT_EQ (run.exitCode, 0) << run.output();

        auto reader = openWav (juce::File (wav));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->bitsPerSample, 32u);
        EXPECT_TRUE (reader->usesFloatingPointData);
        EXPECT_EQ (reader->sampleRate, 44100.0);
        // Last event at 1.0 s plus 0.5 s of tail.
        EXPECT_EQ (reader->lengthInSamples, 66150);

        juce::AudioBuffer<float> audio (2, static_cast<int> (reader->lengthInSamples));
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        // Silent until the note lands at round(0.5 x 44100) = 22050, sounding from there on.
        EXPECT_EQ (audio.getMagnitude (0, 0, 22050), 0.0f);
        // The 4410 samples looked at are the first 100 ms of the note.
        EXPECT_GT (audio.getMagnitude (0, 22050, 4410), 0.01f);
        // Called without a channel, getMagnitude gives the peak over both channels.
        EXPECT_LE (audio.getMagnitude (0, audio.getNumSamples()), 0.92f);
    }
}

TEST (RenderTool, HonoursTheFilesTempoMapAndTheSecondsOption)
{
    Scratch scratch;
    const auto mid = scratch.path ("slow.mid");
    const auto wav = scratch.path ("slow.wav");
    writeMidi (juce::File (mid), true, 1000000); // 60 BPM: the note starts at 1.0 s

    // No rate is given, so the default of 48000 applies and 1.5 s makes 72000 samples. The option
    // sets the whole length: the note would last until 2.0 s and is cut off.
    const auto run = runRender ({ "--seconds", "1.5", mid, wav });
    ASSERT_EQ (run.exitCode, 0) << run.output();
    auto reader = openWav (juce::File (wav));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 72000);
    juce::AudioBuffer<float> audio (2, 72000);
    reader->read (&audio, 0, 72000, 0, true, true);
    // If the tempo in the first track were not applied to the second, the note would start at 0.5
    // s, sample 24000, and break this silence.
    EXPECT_EQ (audio.getMagnitude (0, 0, 48000), 0.0f);
    EXPECT_GT (audio.getMagnitude (0, 48000, 4800), 0.01f);
}

TEST (RenderTool, WithoutAMidiFilePlaysTheDemoPhraseAndSetsParameters)
{
    Scratch scratch;
    const auto wav = scratch.path ("demo.wav");
    const auto quiet = scratch.path ("quiet.wav");
    // With only one path given, it is taken as the output, and the built-in phrase is played.
    ASSERT_EQ (runRender ({ "--tempo", "140", wav }).exitCode, 0);
    // r29 is the level that must silence the output; r32 checks along the way that a negative
    // value is accepted.
    ASSERT_EQ (runRender ({ "--set", "r29=0", "--set", "r32=-0.5", quiet }).exitCode, 0);

    auto demo = openWav (juce::File (wav));
    ASSERT_NE (demo, nullptr);
    juce::AudioBuffer<float> audio (2, static_cast<int> (demo->lengthInSamples));
    demo->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    EXPECT_GT (audio.getMagnitude (0, audio.getNumSamples()), 0.05f);

    // LEVEL 0 is exact silence.
    auto silent = openWav (juce::File (quiet));
    ASSERT_NE (silent, nullptr);
    juce::AudioBuffer<float> none (2, static_cast<int> (silent->lengthInSamples));
    silent->read (&none, 0, none.getNumSamples(), 0, true, true);
    // The comparison is exact, so even the faintest remainder on either channel fails.
    EXPECT_EQ (none.getMagnitude (0, none.getNumSamples()), 0.0f);
}

TEST (RenderTool, TheDemoPhraseGivesTheSameSamplesAtEveryBlockSize)
{
    // Its notes overlap, so a note-off comes after the next note-on: played out of order, a block
    // would hold back a note until the block where the note-off before it falls.
    Scratch scratch;
    // Holds the file rendered at block size 1, against which the larger block sizes are compared,
    // header included.
    juce::MemoryBlock first;
    for (const auto* block : { "1", "100", "512", "8192" })
    {
        SCOPED_TRACE (block);
        const auto wav = scratch.path ("demo.wav");
        const auto run = runRender ({ "--rate", "16000", "--seconds", "3.5", "--block", block, wav });
        ASSERT_EQ (run.exitCode, 0) << run.output();
        juce::MemoryBlock bytes;
        ASSERT_TRUE (juce::File (wav).loadFileAsData (bytes));
        // 3.5 s at 16000 Hz is 56000 frames, each of two 4-byte floats. Sizes 512 and 8192 do not
        // divide 56000, so those runs also cover a shorter last block.
        ASSERT_EQ (bytes.getSize(), kWavHeaderBytes + 56000u * 8u);
        if (first.isEmpty())
            first = bytes;
        else
            EXPECT_TRUE (bytes == first);
    }
}

TEST (RenderTool, BadInputGetsOneLineAndExitCodeTwoAndNoOutputFile)
{
    Scratch scratch;
    // A valid file, so that in the option cases nothing but the option can be the cause of the
    // refusal.
    const auto mid = scratch.path ("ok.mid");
    writeMidi (juce::File (mid), true);
    const auto text = juce::File (scratch.path ("not.mid"));
    text.replaceWithText ("this is no MIDI file\n");
    const auto out = scratch.path ("out.wav");

    // Several values sit just outside a limit: r96 follows the last parameter r95, 7999 and 384001
    // enclose the rates 8000 to 384000, and 0 and 8193 enclose the block sizes 1 to 8192.
    const juce::StringArray cases[] = {
        { scratch.path ("missing.mid"), out },
        { text.getFullPathName(), out },
        { "--set", "r96=0.5", mid, out },
        { "--set", "r-1=0.5", mid, out },
        { "--set", "r3=1.5", mid, out },
        { "--set", "r40=-1.01", mid, out },
        { "--set", "r3", mid, out },
        { "--set", "r3=nan", mid, out },
        { "--rate", "7999", mid, out },
        { "--rate", "384001", mid, out },
        { "--rate", "fast", mid, out },
        { "--rate", "44100.9", mid, out },
        { "--block", "0", mid, out },
        { "--block", "8193", mid, out },
        { "--tail", "-1", mid, out },
        { "--bogus", "1", mid, out },
        { "--block" },
        { mid, scratch.path ("no/such/folder/out.wav") },
        { mid, out, "extra.wav" },
    };
    for (const auto& args : cases)
    {
        SCOPED_TRACE (args.joinIntoString (" "));
        const auto run = runRender (args);
        EXPECT_EQ (run.exitCode, 2);
        EXPECT_TRUE (run.output().startsWith ("kvarn-render: ")) << run.output();
        EXPECT_EQ (run.output().trimEnd().indexOfChar ('\n'), -1) << run.output();
        EXPECT_FALSE (juce::File (out).exists());
    }
    // Only ok.mid and not.mid may be left. Directories count too, so creating the missing folder
    // "no" would also be noticed.
    EXPECT_EQ (scratch.dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
}

TEST (RenderTool, AnswersHelpVersionAndUnknownOptionsAsACommandLineToolShould)
{
    // The program runs in logs, which leaves scratch untouched unless an output path in it is
    // written; the count at the end relies on that.
    const Scratch scratch, logs;
    // clang-format off
    const auto run = [&] (const juce::StringArray& args)
    {
        juce::StringArray command { KVARN_RENDER_PATH };
        command.addArray (args);
        return process_support::run (command, { {}, logs.dir });
    };
    // clang-format on

    const auto help = run ({ "--help" });
    EXPECT_EQ (help.exitCode, 0);
    EXPECT_EQ (help.err, "");
    const auto text = help.out.toString();
    EXPECT_TRUE (text.startsWith ("Usage: kvarn-render [options] [INPUT.mid] OUTPUT.wav\n")) << text;
    // The spaces ask for the option as a whole word, so a longer option that begins the same way
    // cannot stand in for it.
    for (const auto* option : { "--sound", "--state", "--set", "--rate", "--block", "--tempo", "--tail", "--seconds", "--save-state",
                                "--list-sounds", "--list-parameters", "--help", "--version" })
        EXPECT_TRUE (text.contains (juce::String (" ") + option + " ")) << option;
    EXPECT_TRUE (text.contains ("V is a value in the unit the faceplate shows"));

    const auto version = run ({ "--version" });
    EXPECT_EQ (version.exitCode, 0);
    EXPECT_EQ (version.out.toString(), "kvarn-render 1.0.0\n");

    // Named as unknown wherever it stands, also last, where it once read as an option short of its value.
    const auto out = scratch.path ("out.wav");
    // The unknown option comes first, last and between valid ones, and the message must name it
    // each time, not the option or path beside it.
    const struct
    {
        juce::StringArray args;
        const char* unknown;
    } cases[] = {
        { { "--bogus", out }, "--bogus" },
        { { out, "--bogus" }, "--bogus" },
        { { "--rate", "8000", "--bogus", "--seconds", "1", out }, "--bogus" },
        { { "-x", out }, "-x" },
    };
    for (const auto& c : cases)
    {
        const auto refused = run (c.args);
        EXPECT_EQ (refused.exitCode, 2);
        EXPECT_EQ (refused.err, juce::String ("kvarn-render: unknown option ") + c.unknown + " (--help lists them)\n");
        // The complaint belongs on standard error alone; standard output stays empty.
        EXPECT_EQ (refused.out.getSize(), 0u);
    }
    // Without arguments there is no output path, which is an error and not a call for help.
    EXPECT_EQ (run ({}).exitCode, 2);
    EXPECT_EQ (scratch.dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST (RenderTool, ListsTheSoundsAndTheParametersWithTheFaceplatesUnits)
{
    const Scratch logs;
    // clang-format off
    const auto list = [&] (const char* option)
    {
        const auto run = process_support::run ({ KVARN_RENDER_PATH, option }, { {}, logs.dir });
        EXPECT_EQ (run.exitCode, 0);
        // The trailing newline is trimmed first, so the line counts below do not depend on it.
        return juce::StringArray::fromLines (run.out.toString().trimEnd());
    };
    // clang-format on

    // The words of some rows, each given by the index it lists (the heading is line 0).
    const auto expectRows = [] (const juce::StringArray& lines, std::initializer_list<std::pair<int, const char*>> rows) {
        for (const auto& [index, expected] : rows)
        {
            auto words = juce::StringArray::fromTokens (lines[index + 1], false);
            words.removeEmptyStrings();
            EXPECT_EQ (words.joinIntoString (" "), juce::String::fromUTF8 (expected));
        }
    };

    // Index, the number the faceplate shows, the name, the bank in English and Swedish.
    const auto sounds = list ("--list-sounds");
    ASSERT_EQ (sounds.size(), 17); // a heading and 16 rows
    // The faceplate number is the index plus one, with two digits in the first bank and three in
    // the second: index 5 shows 06, index 8 shows 009.
    expectRows (sounds, {
                            { 0, "0 01 Nattpass Original / Original" },
                            { 5, "5 06 Djupstr\xc3\xb6m Original / Original" },
                            { 8, "8 009 K\xc3\xb6l / Gryning Sub bass / Subbas" },
                            { 15, "15 016 K\xc3\xb6l / Gnista Sub bass / Subbas" },
                        });

    // Index, id, English, Swedish, range, default with its faceplate text, unit.
    const auto parameters = list ("--list-parameters");
    ASSERT_EQ (parameters.size(), 97); // a heading and 96 rows
    expectRows (parameters, {
                                { 12, "12 r12 CUTOFF FILTER 0..1 0.39 (395 Hz) Hz" },
                                { 25, "25 r25 TIME EKO TID 0..1 0.42 (417 ms) ms" },
                                { 2, "2 r2 INTERVAL INTERVALL 0..1 0.5 (0 st) st" },
                                { 60, "60 r60 ENV > CUT ENV > FILT -1..1 0.63 (63%) %" },
                            });
}

TEST (RenderTool, SetTakesAParameterByItsEnglishOrSwedishNameInAnyCase)
{
    Scratch scratch;
    // clang-format off
    const auto saved = [&] (const juce::StringArray& sets)
    {
        // With zero seconds there is next to nothing to render, and the state is still saved,
        // which is all that is compared here.
        juce::StringArray command { KVARN_RENDER_PATH, "--seconds", "0" };
        for (const auto& set : sets)
            command.addArray ({ "--set", set });
        command.addArray ({ "--save-state", scratch.path ("state.bin"), scratch.path ("out.wav") });
        // Without the delete, a run that saved nothing would leave the state of the run before,
        // and the comparison could pass on it.
        juce::File (scratch.path ("state.bin")).deleteFile();
        const auto run = process_support::run (command);
        EXPECT_EQ (run.exitCode, 0) << run.output();
        juce::MemoryBlock block;
        juce::File (scratch.path ("state.bin")).loadFileAsData (block);
        return block;
    };
    // clang-format on
    const auto byIndex = saved ({ "r12=0.5", "r19=0.25", "r32=-0.3", "r42=0.7" });
    // Names stand for the indices above: cutoff and filter for r12, släpp for r19, and the two LFO
    // routes for r32 and r42. The second set leaves out the spaces in LFOA>TON and writes a
    // capital Ä, which needs more than ASCII case folding.
    EXPECT_TRUE (saved ({ "Cutoff=0.5", juce::String::fromUTF8 ("sl\xc3\xa4pp=0.25"), "lfo a > pitch=-0.3", "LFO B > FM=0.7" }) == byIndex);
    EXPECT_TRUE (saved ({ "filter=0.5", juce::String::fromUTF8 ("SL\xc3\x84PP=0.25"), "LFOA>TON=-0.3", "lfo b > fm=0.7" }) == byIndex);

    // A name one letter short is not completed, an empty name is refused, and 395 as a bare number
    // is outside the range 0..1 although the listing shows 395 Hz for the default.
    for (const auto* refused : { "cutof=0.5", "=0.5", "cutoff=395" })
    {
        const auto run = process_support::run ({ KVARN_RENDER_PATH, "--set", refused, scratch.path ("out.wav") });
        EXPECT_EQ (run.exitCode, 2) << refused;
        EXPECT_TRUE (run.output().startsWith ("kvarn-render: --set")) << run.output();
    }
}

TEST (RenderTool, EveryOptionWithAValueTakesItAfterAnEqualsSignToo)
{
    Scratch scratch;
    const auto mid = scratch.path ("in.mid");
    writeMidi (juce::File (mid), true);
    const auto state = juce::File (scratch.path ("in.bin"));
    // Sound 4, language 1 and width 1500 all differ from what a new instance saves, so a state
    // option that was ignored would show in the saved block.
    const auto block = testing_support::stateBlock (2, 4, gj::defaults(), 1, 1500);
    state.replaceWithData (block.data(), block.size());
    // The WAV and the saved state a command line writes, side by side.
    const auto written = [&] (const juce::StringArray& args) {
        // Both files are removed before each run, so the two spellings cannot seem equal because
        // the second run wrote nothing.
        juce::File (scratch.path ("out.wav")).deleteFile();
        juce::File (scratch.path ("out.bin")).deleteFile();
        const auto run = runRender (args);
        EXPECT_EQ (run.exitCode, 0) << run.output();
        juce::MemoryBlock wav, saved;
        juce::File (scratch.path ("out.wav")).loadFileAsData (wav);
        juce::File (scratch.path ("out.bin")).loadFileAsData (saved);
        // The samples are compared only usefully if there are some, so the WAV must be longer than
        // its header.
        EXPECT_GT (wav.getSize(), kWavHeaderBytes);
        EXPECT_EQ (saved.getSize(), 400u);
        return std::make_pair (wav, saved);
    };
    const auto out = scratch.path ("out.wav"), bin = scratch.path ("out.bin"), in = state.getFullPathName();
    // Only the first equals sign divides option and value: --set=cutoff=0.7 must hand cutoff=0.7
    // to --set. Track 2 holds the note of the type 1 file. The second pair also gives the same
    // sound once by number and once by name.
    const std::pair<juce::StringArray, juce::StringArray> pairs[] = {
        { { "--state", in, "--set", "cutoff=0.7", "--set", "lfo a > pitch=-0.3", "--rate", "8000", "--block", "64", "--tempo", "140",
            "--tail", "0.2", "--channel", "1", "--track", "2", "--save-state", bin, mid, out },
          { "--state=" + in, "--set=cutoff=0.7", "--set=lfo a > pitch=-0.3", "--rate=8000", "--block=64", "--tempo=140", "--tail=0.2",
            "--channel=1", "--track=2", "--save-state=" + bin, mid, out } },
        { { "--sound", "02", "--seconds", "0.5", "--save-state", bin, out }, { "--sound=Syrabad", "--seconds=0.5", "--save-state=" + bin, out } },
    };
    for (const auto& [spaced, joined] : pairs)
    {
        SCOPED_TRACE (joined.joinIntoString (" "));
        EXPECT_TRUE (written (spaced) == written (joined));
    }
}

TEST (RenderTool, AnOptionMistypedIsAnsweredWithTheOptionsItComesClosestTo)
{
    const Scratch scratch;
    const auto out = scratch.path ("out.wav");
    // The slips cover an added, a missing and a swapped letter and a missing dash. --sate is one
    // letter away from both --rate and --state, so both are offered, while --colour is close to
    // none. An equals sign with nothing after it counts as an empty value, not as a missing one.
    const struct
    {
        juce::StringArray args;
        const char* said;
    } cases[] = {
        { { "--sounds", "3", out }, "unknown option --sounds (did you mean --sound?)" },
        { { "--blocks=64", out }, "unknown option --blocks (did you mean --block?)" },
        { { "--tial", "1", out }, "unknown option --tial (did you mean --tail?)" },
        { { "--chanel", "1", out }, "unknown option --chanel (did you mean --channel?)" },
        { { "-sound", "1", out }, "unknown option -sound (did you mean --sound?)" },
        { { "--list-sound" }, "unknown option --list-sound (did you mean --list-sounds?)" },
        { { "--sate", "x", out }, "unknown option --sate (did you mean --rate or --state?)" },
        { { "--colour", "red", out }, "unknown option --colour (--help lists them)" },
        { { "-x", out }, "unknown option -x (--help lists them)" },
        { { "--help=all" }, "--help takes no value, not 'all'" },
        { { "--rate=", out }, "--rate takes a whole number 8000..384000 Hz, not ''" },
        { { "--sound=Nattpas", out }, "--sound takes a built-in sound, 01..08 or 009..016 as the faceplate numbers them, or its name, not 'Nattpas' (did you mean Nattpass?)" },
        { { "--sound", "Vinter", out }, "--sound takes a built-in sound, 01..08 or 009..016 as the faceplate numbers them, or its name, not 'Vinter' (--list-sounds shows them)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto run = runRender (c.args);
        EXPECT_EQ (run.exitCode, 2);
        // The whole output is compared, so an additional line or a second suggestion fails as
        // well.
        EXPECT_EQ (run.output(), juce::String ("kvarn-render: ") + c.said + "\n");
    }
    EXPECT_EQ (scratch.dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST (RenderTool, SoundTakesABuiltInSoundByItsNameAsTheListingShowsIt)
{
    // The names are the same on a Swedish and an English faceplate; case, spaces and the marks of
    // Å, Ä and Ö aside, also with the number the faceplate shows before them.
    Scratch scratch;
    const auto saved = [&] (const juce::String& sound) {
        juce::File (scratch.path ("state.bin")).deleteFile();
        const auto run = runRender ({ "--sound", sound, "--seconds", "0", "--save-state", scratch.path ("state.bin"), "-" });
        EXPECT_EQ (run.exitCode, 0) << sound << ": " << run.output();
        juce::MemoryBlock block;
        juce::File (scratch.path ("state.bin")).loadFileAsData (block);
        return block;
    };
    // Each spelling is paired with the index it must select, counted from 0.
    const std::pair<const char*, int> names[] = {
        { "Nattpass", 0 },
        { "NATTPASS", 0 },
        { "Magnetf\xc3\xa4lt", 2 },
        { "magnetfalt", 2 },
        { "06   Djupstr\xc3\xb6m", 5 },
        { "K\xc3\xb6l / Gryning", 8 },
        { "kol/gryning", 8 },
        { "K\xc3\x96L/GRYNING", 8 },
        { "009 K\xc3\xb6l / Gryning", 8 },
        { "k\xc3\xb6l / gnista", 15 },
    };
    for (const auto& [name, index] : names)
    {
        const auto byName = saved (juce::String::fromUTF8 (name));
        // The size has to be asserted before byte 4 is read, since a state that was not saved
        // gives an empty block.
        ASSERT_EQ (byName.getSize(), 400u) << name;
        // The sound index is a little-endian word at offset 4, so for these small values its first
        // byte is the whole index.
        EXPECT_EQ (static_cast<int> (static_cast<const std::uint8_t*> (byName.getData())[4]), index) << name;
        // The same sound by number must save the same block. The padding builds the faceplate's
        // form: index 0 gives 01, index 5 gives 06, index 8 gives 009 and index 15 gives 016.
        EXPECT_TRUE (byName == saved (juce::String (index + 1).paddedLeft ('0', index < 8 ? 2 : 3))) << name;
    }
}

TEST (RenderTool, TheManualPagesSayWhatTheHelpSays)
{
    // Made from --help at build time: every option the help lists, and its Swedish letters intact.
    const Scratch logs;
    for (const auto* program : { KVARN_RENDER_PATH, KVARN_SNAPSHOT_PATH })
    {
        const auto name = juce::File (program).getFileName();
        SCOPED_TRACE (name);
        // HOME points into the scratch folder, so that neither program works with the real home
        // folder of whoever runs the tests.
        const auto help = process_support::run ({ program, "--help" }, { { "HOME=" + logs.dir.getFullPathName() }, logs.dir });
        const auto manual = juce::File (KVARN_BINARY_DIR).getChildFile ("man/" + name + ".1").loadFileAsString();
        ASSERT_TRUE (manual.isNotEmpty());
        // Brackets, commas and line ends divide words as spaces do, while a phrase in double
        // quotes stays in one piece.
        auto words = juce::StringArray::fromTokens (help.out.toString(), " \n(),", "\"");
        int options = 0;
        // Takes the words that are plainly options: a bare -- is too short, and a word with a
        // value or other signs attached is passed over.
        for (const auto& word : words)
            if (word.startsWith ("--") && word.length() > 2 && word.containsOnly ("-abcdefghijklmnopqrstuvwxyz"))
            {
                ++options;
                // The page is roff source, where options are set in bold and hyphens are escaped:
                // --list-sounds is looked for as \fB\-\-list\-sounds\fR.
                EXPECT_TRUE (manual.contains ("\\fB" + word.replace ("-", "\\-") + "\\fR")) << word;
            }
        // Guards the loop above, which would pass without checking a thing if the help were empty
        // or split wrongly. Repeated mentions of an option count each time.
        EXPECT_GT (options, 15);
        EXPECT_TRUE (manual.contains (juce::String::fromUTF8 ("\"K\xc3\xb6l / Gryning\"")));
    }
}
