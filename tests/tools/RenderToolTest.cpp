#include "ProcessSupport.h"
#include "TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
using testing_support::ProgramRun;
using Scratch = testing_support::ScratchFolder;
using testing_support::runRender;

// A MIDI file with one note: at 120 BPM in the tempo map (type 1: tempo in its own track) the
// note starts on beat 2 (0.5 s) and ends on beat 3 (1.0 s).
void writeMidi (const juce::File& file, bool typeOne, int tempoMicrosPerBeat = 500000)
{
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    juce::MidiMessageSequence tempo, notes;
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (tempoMicrosPerBeat), 0);
    notes.addEvent (juce::MidiMessage::noteOn (1, 69, static_cast<juce::uint8> (127)), 480);
    notes.addEvent (juce::MidiMessage::noteOff (1, 69), 960);
    if (typeOne)
    {
        midi.addTrack (tempo);
        midi.addTrack (notes);
    }
    else
    {
        notes.addSequence (tempo, 0);
        notes.sort();
        midi.addTrack (notes);
    }
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (midi.writeTo (out, typeOne ? 1 : 0));
}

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

        const auto run = runRender ({ "--rate", "44100", "--block", "100", "--tail", "0.5", mid, wav });
        ASSERT_EQ (run.exitCode, 0) << run.output;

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
        EXPECT_GT (audio.getMagnitude (0, 22050, 4410), 0.01f);
        EXPECT_LE (audio.getMagnitude (0, audio.getNumSamples()), 0.92f);
    }
}

TEST (RenderTool, HonoursTheFilesTempoMapAndTheSecondsOption)
{
    Scratch scratch;
    const auto mid = scratch.path ("slow.mid");
    const auto wav = scratch.path ("slow.wav");
    writeMidi (juce::File (mid), true, 1000000); // 60 BPM: the note starts at 1.0 s

    const auto run = runRender ({ "--seconds", "1.5", mid, wav });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    auto reader = openWav (juce::File (wav));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 72000);
    juce::AudioBuffer<float> audio (2, 72000);
    reader->read (&audio, 0, 72000, 0, true, true);
    EXPECT_EQ (audio.getMagnitude (0, 0, 48000), 0.0f);
    EXPECT_GT (audio.getMagnitude (0, 48000, 4800), 0.01f);
}

TEST (RenderTool, WithoutAMidiFilePlaysTheDemoPhraseAndSetsParameters)
{
    Scratch scratch;
    const auto wav = scratch.path ("demo.wav");
    const auto quiet = scratch.path ("quiet.wav");
    ASSERT_EQ (runRender ({ "--tempo", "140", wav }).exitCode, 0);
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
    EXPECT_EQ (none.getMagnitude (0, none.getNumSamples()), 0.0f);
}

TEST (RenderTool, BadInputGetsOneLineAndExitCodeTwoAndNoOutputFile)
{
    Scratch scratch;
    const auto mid = scratch.path ("ok.mid");
    writeMidi (juce::File (mid), true);
    const auto text = juce::File (scratch.path ("not.mid"));
    text.replaceWithText ("this is no MIDI file\n");
    const auto out = scratch.path ("out.wav");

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
        EXPECT_TRUE (run.output.startsWith ("kvarn-render: ")) << run.output;
        EXPECT_EQ (run.output.trimEnd().indexOfChar ('\n'), -1) << run.output;
        EXPECT_FALSE (juce::File (out).exists());
    }
    EXPECT_EQ (scratch.dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
}

TEST (RenderTool, AnswersHelpVersionAndUnknownOptionsAsACommandLineToolShould)
{
    const Scratch scratch, logs;
    // clang-format off
    const auto run = [&] (const juce::StringArray& args)
    {
        juce::StringArray command { KVARN_RENDER_PATH };
        command.addArray (args);
        return process_support::run (command, logs.dir.getChildFile ("err"));
    };
    // clang-format on

    const auto help = run ({ "--help" });
    EXPECT_EQ (help.exitCode, 0);
    EXPECT_EQ (help.err, "");
    const auto text = help.out.toString();
    EXPECT_TRUE (text.startsWith ("Usage: kvarn-render [options] [INPUT.mid] OUTPUT.wav\n")) << text;
    for (const auto* option : { "--sound", "--state", "--set", "--rate", "--block", "--tempo", "--tail", "--seconds", "--save-state",
                                "--list-sounds", "--list-parameters", "--help", "--version" })
        EXPECT_TRUE (text.contains (juce::String (" ") + option + " ")) << option;
    EXPECT_TRUE (text.contains ("V is the parameter's own value in its range: 0..1 for the knobs, -1..1"));

    const auto version = run ({ "--version" });
    EXPECT_EQ (version.exitCode, 0);
    EXPECT_EQ (version.out.toString(), "kvarn-render 1.0.0\n");

    // Named as unknown wherever it stands, also last, where it once read as an option short of its value.
    const auto out = scratch.path ("out.wav");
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
        EXPECT_EQ (refused.out.getSize(), 0u);
    }
    EXPECT_EQ (run ({}).exitCode, 2);
    EXPECT_EQ (scratch.dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST (RenderTool, ListsTheSoundsAndTheParametersWithTheFaceplatesUnits)
{
    const Scratch logs;
    // clang-format off
    const auto list = [&] (const char* option)
    {
        const auto run = process_support::run ({ KVARN_RENDER_PATH, option }, logs.dir.getChildFile ("err"));
        EXPECT_EQ (run.exitCode, 0);
        return juce::StringArray::fromLines (run.out.toString().trimEnd());
    };
    // clang-format on

    const auto sounds = list ("--list-sounds");
    ASSERT_EQ (sounds.size(), 16);
    EXPECT_TRUE (sounds[5].startsWith ("5 ") && sounds[5].contains (juce::String::fromUTF8 ("06   Djupstr\xc3\xb6m")) && sounds[5].contains ("Original"));
    EXPECT_TRUE (sounds[9].startsWith ("9 ") && sounds[9].contains ("Sub bass / Subbas"));

    const auto parameters = list ("--list-parameters");
    ASSERT_EQ (parameters.size(), 97); // a heading and 96 rows
    // Index, id, English, Swedish, range, default with its faceplate text, unit.
    const struct
    {
        int index;
        const char* words;
    } rows[] = {
        { 12, "12 r12 CUTOFF FILTER 0..1 0.39 (395 Hz) Hz" },
        { 25, "25 r25 TIME EKO TID 0..1 0.42 (417 ms) ms" },
        { 2, "2 r2 INTERVAL INTERVALL 0..1 0.5 (0 st) st" },
        { 60, "60 r60 ENV > CUT ENV > FILT -1..1 0.63 (63%) %" },
    };
    for (const auto& row : rows)
    {
        auto words = juce::StringArray::fromTokens (parameters[row.index + 1], false);
        words.removeEmptyStrings();
        EXPECT_EQ (words.joinIntoString (" "), row.words);
    }
}

TEST (RenderTool, SetTakesAParameterByItsEnglishOrSwedishNameInAnyCase)
{
    Scratch scratch;
    // clang-format off
    const auto saved = [&] (const juce::StringArray& sets)
    {
        juce::StringArray command { KVARN_RENDER_PATH, "--seconds", "0" };
        for (const auto& set : sets)
            command.addArray ({ "--set", set });
        command.addArray ({ "--save-state", scratch.path ("state.bin"), scratch.path ("out.wav") });
        juce::File (scratch.path ("state.bin")).deleteFile();
        const auto run = testing_support::runProgram (command);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        juce::MemoryBlock block;
        juce::File (scratch.path ("state.bin")).loadFileAsData (block);
        return block;
    };
    // clang-format on
    const auto byIndex = saved ({ "r12=0.5", "r19=0.25", "r32=-0.3", "r42=0.7" });
    EXPECT_TRUE (saved ({ "Cutoff=0.5", juce::String::fromUTF8 ("sl\xc3\xa4pp=0.25"), "lfo a > pitch=-0.3", "LFO B > FM=0.7" }) == byIndex);
    EXPECT_TRUE (saved ({ "filter=0.5", juce::String::fromUTF8 ("SL\xc3\x84PP=0.25"), "LFOA>TON=-0.3", "lfo b > fm=0.7" }) == byIndex);

    for (const auto* refused : { "cutof=0.5", "=0.5", "cutoff=395" })
    {
        const auto run = testing_support::runProgram ({ KVARN_RENDER_PATH, "--set", refused, scratch.path ("out.wav") });
        EXPECT_EQ (run.exitCode, 2) << refused;
        EXPECT_TRUE (run.output.startsWith ("kvarn-render: --set")) << run.output;
    }
}
