// The built bundles in a real DAW: headless Ardour (ardour7-lua on the Dummy backend, ardour7-export)
// finds the plug-in, makes it a MIDI track's instrument, plays a region into an export, and keeps a
// parameter changed through it across save and re-open. One run per format: --format=lv2 or vst3.
// The cases build on one another, in order, in one session.
#include "../NoDisplay.h"
#include "../ProcessSupport.h"
#include "Expected.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <vector>

namespace
{
using namespace host_expect;

constexpr const char* kLua = "/usr/bin/ardour7-lua";
constexpr const char* kExport = "/usr/bin/ardour7-export";
constexpr const char* kScanner = "/usr/lib/ardour7/ardour-vst3-scanner";
constexpr int kTimeoutSeconds = 60; // for each Ardour program
constexpr double kRate = 48000.0;

bool lv2 = true; // the format under test

struct Result
{
    int exitCode;
    juce::String output;
};

// Runs a program with HOME and the plug-in search paths of the test's own, stopped with whatever
// it started after kTimeoutSeconds, so that a program that hangs is stopped even while it prints
// nothing. Ardour runs headless here: the plug-ins in it get a display no X server answers on, so
// that they never draw on one that another test started.
Result run (const juce::File& home, const juce::StringArray& command)
{
    const juce::StringArray environment { "HOME=" + home.getFullPathName(), juce::String ("DISPLAY=") + no_display::kDisplay,
                                          "LV2_PATH=" + juce::File (KVARN_LV2_BUNDLE).getParentDirectory().getFullPathName(),
                                          "LD_LIBRARY_PATH=/usr/lib/ardour7" };
    const auto finished = process_support::run (command, { environment, {}, kTimeoutSeconds });
    if (finished.exitCode < 0)
        return { -1, "could not start " + command.joinIntoString (" ") };
    if (finished.exitCode == 124 || finished.exitCode == 128 + SIGKILL)
        return { -2, finished.output() + "(killed after " + juce::String (kTimeoutSeconds) + " s)" };
    return { finished.exitCode, finished.output() };
}

// One control as Ardour lists it: its label, its value and its default, in Ardour's units
// (the real value for an LV2 parameter, 0..1 for a VST3 one).
struct Control
{
    juce::String label;
    double value, normal;
};

// The plug-in's own controls from the script's output, without the ones the host adds
// (the VST3 bypass; the LV2 build of old had free-wheeling and enable ports).
std::vector<Control> controls (const juce::String& output)
{
    std::vector<Control> list;
    for (const auto& line : juce::StringArray::fromLines (output))
    {
        const auto fields = juce::StringArray::fromTokens (line, "\t", "");
        if (fields.size() == 4 && fields[0] == "PARAM" && ! juce::StringArray { "Free Wheeling", "Enabled", "Bypass" }.contains (fields[1]))
            list.push_back ({ fields[1], fields[2].getDoubleValue(), fields[3].getDoubleValue() });
    }
    return list;
}

// Ardour's value for parameter i, given the real value.
double inArdourUnits (int i, float real)
{
    return lv2 ? real : toNormalised (i, real);
}

// The plug-in's 400-byte state block (version 2) inside a host's wrapping, or nothing.
std::optional<std::array<float, kNumParams>> findBlock (const juce::MemoryBlock& bytes)
{
    const auto size = static_cast<int> (bytes.getSize());
    const auto* data = static_cast<const char*> (bytes.getData());
    for (int at = 0; at + 400 <= size; ++at)
    {
        if (juce::ByteOrder::littleEndianInt (data + at) != 2 || juce::ByteOrder::littleEndianInt (data + at + 4) > 15)
            continue;
        std::array<float, kNumParams> values {};
        bool plausible = true;
        for (int i = 0; i < kNumParams && plausible; ++i)
        {
            const auto bits = juce::ByteOrder::littleEndianInt (data + at + 8 + 4 * i);
            std::memcpy (&values[static_cast<size_t> (i)], &bits, 4);
            plausible = values[static_cast<size_t> (i)] >= rangeStart (i) && values[static_cast<size_t> (i)] <= 1.0f;
        }
        if (plausible)
            return values;
    }
    return std::nullopt;
}

// Power of the signal at frequency f, through a Hann window (Goertzel).
double powerAt (const float* x, int n, double f)
{
    const double w = 2.0 * juce::MathConstants<double>::pi * f / kRate;
    double re = 0.0, im = 0.0;
    for (int k = 0; k < n; ++k)
    {
        const double hann = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * k / (n - 1));
        re += hann * x[k] * std::cos (w * k);
        im += hann * x[k] * std::sin (w * k);
    }
    return re * re + im * im;
}

class Ardour : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // A folder of its own, made in one step: the LV2 and the VST3 run of this program may start
        // at the same moment, and a name merely unused when asked could be taken by both.
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kvarn-ardour-XXXXXX").getFullPathName().toStdString();
        std::vector<char> path (pattern.begin(), pattern.end());
        path.push_back (0);
        ASSERT_NE (mkdtemp (path.data()), nullptr) << "no scratch folder: " << std::strerror (errno);
        root = juce::File (path.data());
        home = root.getChildFile ("home");
        folder = root.getChildFile ("session");
        home.createDirectory();
    }

    static void TearDownTestSuite() { root.deleteRecursively(); }

    void SetUp() override
    {
        if (! juce::File (kLua).existsAsFile() || ! juce::File (kExport).existsAsFile() || ! juce::File (kScanner).existsAsFile())
            GTEST_SKIP() << "Ardour 7 is not installed (ardour7-lua, ardour7-export, ardour-vst3-scanner)";
    }

    // Runs the session script in MODE; the session is saved at the end.
    static Result script (const juce::String& mode, const juce::StringArray& more = {})
    {
        juce::StringArray command { kLua, KVARN_ARDOUR_SCRIPT, mode, folder.getFullPathName(), "kvarn", lv2 ? "lv2" : "vst3" };
        command.addArray (more);
        return run (home, command);
    }

    static juce::File sessionFile() { return folder.getChildFile ("kvarn.ardour"); }

    // The plug-in's state as the saved session holds it.
    static std::optional<std::array<float, kNumParams>> savedState()
    {
        const auto session = juce::parseXML (sessionFile());
        if (session == nullptr)
            return std::nullopt;
        for (auto* route : session->getChildByName ("Routes")->getChildIterator())
            for (auto* processor : route->getChildWithTagNameIterator ("Processor"))
            {
                if (processor->getStringAttribute ("name") != "KVARN")
                    continue;
                juce::MemoryBlock bytes;
                if (auto* node = processor->getChildByName ("lv2"))
                {
                    // The LV2 state goes into a Turtle file of its own, the block as the framework's text.
                    // clang-format off
                    const auto ttl = folder.getChildFile ("plugins").getChildFile (processor->getStringAttribute ("id"))
                                         .getChildFile (node->getStringAttribute ("state-dir")).getChildFile ("state.ttl").loadFileAsString();
                    // clang-format on
                    bytes.fromBase64Encoding (ttl.fromFirstOccurrenceOf ("StateString> \"", false, false).upToFirstOccurrenceOf ("\"", false, false));
                }
                else if (auto* vst3 = processor->getChildByName ("vst3"))
                {
                    juce::MemoryOutputStream out (bytes, false);
                    juce::Base64::convertFromBase64 (out, vst3->getChildElementAllSubText ("chunk", {}).trim());
                }
                return findBlock (bytes);
            }
        return std::nullopt;
    }

    static inline juce::File root, home, folder;
};

TEST_F (Ardour, FindsThePluginAndMakesItATracksInstrumentWithItsNinetySixParameters)
{
    if (! lv2)
    {
        // The headless programs find a VST3 only in the scanner's cache, which is keyed by the
        // bundle's path in ~/.vst3.
        const auto link = home.getChildFile (".vst3/KVARN.vst3");
        ASSERT_TRUE (link.getParentDirectory().createDirectory());
        const auto bundle = juce::File (KVARN_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
        ASSERT_TRUE (bundle.createSymbolicLink (link, true));
        const auto scan = run (home, { kScanner, "-f", link.getFullPathName() });
        ASSERT_EQ (scan.exitCode, 0) << scan.output;
        const auto cache = home.getChildFile (".cache/ardour7/vst").findChildFiles (juce::File::findFiles, false, "*.v3i");
        ASSERT_EQ (cache.size(), 1) << scan.output;
        const auto info = juce::parseXML (cache[0]);
        ASSERT_NE (info, nullptr);
        const auto* plugin = info->getChildByName ("VST3Info");
        ASSERT_NE (plugin, nullptr);
        EXPECT_EQ (plugin->getStringAttribute ("name"), "KVARN");
        EXPECT_EQ (plugin->getStringAttribute ("vendor"), "Tolvbit Audio");
        EXPECT_EQ (plugin->getStringAttribute ("url"), "https://tolvbit.audio");
        EXPECT_EQ (plugin->getStringAttribute ("email"), "");
        EXPECT_EQ (plugin->getIntAttribute ("n_outputs"), 2);
        EXPECT_EQ (plugin->getIntAttribute ("n_midi_inputs"), 1);
    }

    // Ardour 7.3 now and then fails to make a track by itself ("Port already exists", a throw);
    // a fresh try in a fresh folder goes through. A plug-in that breaks the session fails all three.
    Result created {};
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        folder.deleteRecursively();
        created = script ("create");
        if (created.exitCode == 0 && created.output.contains ("SAVED"))
            break;
    }
    ASSERT_EQ (created.exitCode, 0) << created.output;
    EXPECT_TRUE (created.output.contains ("FOUND\tKVARN\t" + juce::String (lv2 ? kUri : "ABCDEF019182FAEB546C76624B76726E") + "\tTolvbit Audio"))
        << created.output;
    EXPECT_TRUE (created.output.contains ("INSTRUMENT\tKVARN"));
    // Ardour complains of any value report it cannot place ("patch:Set for unknown property").
    EXPECT_FALSE (created.output.contains ("patch:Set")) << created.output;
    ASSERT_TRUE (created.output.contains ("SAVED"));

    const auto list = controls (created.output);
    ASSERT_EQ (list.size(), static_cast<size_t> (kNumParams)) << created.output;
    for (int i = 0; i < kNumParams; ++i)
    {
        SCOPED_TRACE ("parameter " + std::to_string (i));
        const auto& control = list[static_cast<size_t> (i)];
        EXPECT_EQ (control.label, expectedName (i));
        EXPECT_NEAR (control.normal, inArdourUnits (i, expectedDefault (i)), 1e-6);
        EXPECT_NEAR (control.value, inArdourUnits (i, expectedDefault (i)), 1e-6);
    }

    const auto state = savedState();
    ASSERT_TRUE (state.has_value()) << "no state block of the plug-in in the saved session";
    for (int i = 0; i < kNumParams; ++i)
        EXPECT_FLOAT_EQ ((*state)[static_cast<size_t> (i)], expectedDefault (i)) << "parameter " << i;
}

// Ardour's Lua cannot make a MIDI region, so the region and its source go into the saved session:
// one A4 (440 Hz) from beat 1 (0.5 s at the new session's 120 BPM) to beat 3.
TEST_F (Ardour, PlaysAMidiRegionIntoAnExportWithTheNoteAtItsTimeAndPitch)
{
    auto session = juce::parseXML (sessionFile());
    ASSERT_NE (session, nullptr) << "the first case makes the session";

    // The session's own interchange folder, named after the session's folder.
    const auto interchange = folder.getChildFile ("interchange").findChildFiles (juce::File::findDirectories, false);
    ASSERT_EQ (interchange.size(), 1);
    const auto midiFile = interchange[0].getChildFile ("midifiles/kvarn-note.mid");
    {
        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::noteOn (1, 69, static_cast<juce::uint8> (100)), 1920.0);
        track.addEvent (juce::MidiMessage::noteOff (1, 69), 5760.0);
        juce::MidiFile file;
        file.setTicksPerQuarterNote (1920);
        file.addTrack (track);
        ASSERT_TRUE (midiFile.getParentDirectory().createDirectory());
        juce::FileOutputStream out (midiFile);
        ASSERT_TRUE (out.openedOk() && file.writeTo (out));
    }

    // Times as Ardour 7 writes them: "b" and ticks (1920 a beat) for music, "a" and superclocks
    // (282240000 a second) for the session range; a length also names its start after "@".
    // clang-format off
    const auto region = [] (const char* id, bool wholeFile)
    {
        auto node = std::make_unique<juce::XmlElement> ("Region");
        for (const auto& [key, value] : std::map<juce::String, juce::String> {
                 { "name", "kvarn-note" }, { "id", id }, { "type", "midi" }, { "whole-file", wholeFile ? "1" : "0" },
                 { "position", "b0" }, { "start", "b0" }, { "length", "b15360@b0" }, { "sync-position", "b0" },
                 { "ancestral-start", "b0" }, { "ancestral-length", "b0@b0" }, { "muted", "0" }, { "opaque", "1" },
                 { "layering-index", "0" }, { "layer", "0" }, { "stretch", "1" }, { "shift", "1" },
                 { "source-0", "900001" }, { "master-source-0", "900001" } })
            node->setAttribute (key, value);
        return node;
    };
    // clang-format on
    auto* source = session->getChildByName ("Sources")->createNewChildElement ("Source");
    source->setAttribute ("name", midiFile.getFileName());
    source->setAttribute ("type", "midi");
    source->setAttribute ("flags", "");
    source->setAttribute ("id", "900001");
    source->setAttribute ("origin", "");
    session->getChildByName ("Regions")->addChildElement (region ("900002", true).release());
    bool placed = false;
    for (auto* playlist : session->getChildByName ("Playlists")->getChildIterator())
        if (playlist->getStringAttribute ("type") == "midi" && playlist->getStringAttribute ("name") == "kvarn")
        {
            playlist->addChildElement (region ("900003", false).release());
            placed = true;
        }
    ASSERT_TRUE (placed) << "no playlist of the MIDI track";
    auto* range = session->getChildByName ("Locations")->createNewChildElement ("Location");
    range->setAttribute ("id", "900004");
    range->setAttribute ("name", "session");
    range->setAttribute ("start", "a0");
    range->setAttribute ("end", "a" + juce::String (3 * 282240000LL)); // 3 s
    range->setAttribute ("flags", "IsSessionRange");
    range->setAttribute ("locked", "0");
    range->setAttribute ("timestamp", "0");
    ASSERT_TRUE (session->writeTo (sessionFile()));

    // Opened once, so that Ardour itself reads the region and writes the session anew.
    const auto opened = script ("read");
    ASSERT_EQ (opened.exitCode, 0) << opened.output;

    // On an overloaded machine the exporter now and then finishes with an empty file and status 0;
    // it gets three tries. So does an exporter that hangs before it starts or aborts on a heap it
    // damaged itself: Ardour 7.3's does that in a few exports in a thousand whatever the session
    // holds, and in nearly half of those of an empty session (bench/ardour-exports.py counts them).
    // A plug-in that breaks the export fails all three.
    const auto wav = root.getChildFile ("export.wav");
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader;
    Result exported {};
    juce::String failedTries;
    for (int attempt = 0; attempt < 3 && (reader == nullptr || reader->lengthInSamples == 0); ++attempt)
    {
        reader.reset();
        wav.deleteFile();
        exported = run (home, { kExport, "-b", "float", "-o", wav.getFullPathName(), folder.getFullPathName(), "kvarn" });
        if (exported.exitCode == -2 || exported.exitCode >= 128)
        {
            failedTries << "try " << attempt + 1 << ", status " << exported.exitCode << ":\n"
                        << exported.output << "\n";
            continue;
        }
        ASSERT_EQ (exported.exitCode, 0) << exported.output;
        reader.reset (format.createReaderFor (new juce::FileInputStream (wav), true));
    }
    ASSERT_NE (reader, nullptr) << failedTries << exported.output;
    EXPECT_EQ (reader->sampleRate, kRate);
    ASSERT_EQ (reader->numChannels, 2u);
    ASSERT_EQ (reader->lengthInSamples, 3 * 48000) << exported.output;
    juce::AudioBuffer<float> audio (2, 3 * 48000);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);

    int firstSound = -1;
    for (int j = 0; j < audio.getNumSamples(); ++j)
        for (int c = 0; c < 2; ++c)
        {
            const auto x = audio.getSample (c, j);
            ASSERT_TRUE (std::isfinite (x)) << "sample " << j;
            if (firstSound < 0 && std::abs (x) > 1.0e-4f)
                firstSound = j;
        }
    EXPECT_GT (audio.getMagnitude (0, audio.getNumSamples()), 0.05f) << "the note should be audible";
    // The attack starts at the note; a few samples pass before it is above -80 dB.
    EXPECT_GE (firstSound, 24000);
    EXPECT_LE (firstSound, 24008);

    // Half a second of the held note: the note's frequency stands far above half a semitone to
    // either side (the sound's sub-oscillator adds 220 Hz, which these do not see).
    const auto* held = audio.getReadPointer (0, 33600);
    const double atNote = powerAt (held, 24000, 440.0);
    for (const double off : { -0.5, 0.5 })
    {
        const double aside = powerAt (held, 24000, 440.0 * std::pow (2.0, off / 12.0));
        EXPECT_GT (atNote, 100.0 * aside) << off << " semitones off";
        std::cout << "440 Hz stands " << juce::String (10.0 * std::log10 (atNote / aside), 1) << " dB above " << off << " semitones off\n";
    }
    std::cout << "first sound at sample " << firstSound << " (the note at 24000), peak " << audio.getMagnitude (0, audio.getNumSamples()) << "\n";
}

TEST_F (Ardour, KeepsAParameterChangedThroughItAcrossSaveAndReopen)
{
    ASSERT_TRUE (sessionFile().existsAsFile()) << "the first case makes the session";
    constexpr int kFilter = 12;
    constexpr float kValue = 0.77f;

    const auto set = script ("set", { "FILTER", juce::String (inArdourUnits (kFilter, kValue)) });
    ASSERT_EQ (set.exitCode, 0) << set.output;
    const auto before = controls (set.output);
    ASSERT_EQ (before.size(), static_cast<size_t> (kNumParams));
    EXPECT_NEAR (before[kFilter].value, inArdourUnits (kFilter, kValue), 1e-6);

    // Re-opened and saved again: what the plug-in restored is what it saves.
    const auto reopened = script ("read");
    ASSERT_EQ (reopened.exitCode, 0) << reopened.output;
    const auto after = controls (reopened.output);
    ASSERT_EQ (after.size(), static_cast<size_t> (kNumParams));
    EXPECT_NEAR (after[kFilter].value, inArdourUnits (kFilter, kValue), 1e-6);
    EXPECT_NEAR (after[0].value, inArdourUnits (0, expectedDefault (0)), 1e-6);

    const auto state = savedState();
    ASSERT_TRUE (state.has_value());
    for (int i = 0; i < kNumParams; ++i)
        EXPECT_FLOAT_EQ ((*state)[static_cast<size_t> (i)], i == kFilter ? kValue : expectedDefault (i)) << "parameter " << i;
}
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    for (int i = 1; i < argc; ++i)
        if (juce::String (argv[i]) == "--format=vst3")
            lv2 = false;
    std::cout << "format: " << (lv2 ? "LV2" : "VST3") << std::endl;
    return RUN_ALL_TESTS();
}
