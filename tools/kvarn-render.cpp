// kvarn-render: plays a MIDI file (or a short demo phrase) through the instrument, driven exactly
// as a host drives it, and writes a 32-bit float stereo WAV.
#include "Listings.h"
#include "MidiFileReader.h"
#include "OrderedMidi.h"
#include "OutputFile.h"
#include "StateOptions.h"
#include "WavLayout.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <map>
#include <set>

namespace
{
constexpr const char* kProgram = "kvarn-render";
constexpr double kLongestRender = 86400.0;             // seconds; a day of audio is already a mistake
constexpr double kLongestTail = 60.0;                  // seconds the default tail may run past the last event
constexpr double kQuietLevel = 1.5848931924611134e-05; // -96 dBFS
constexpr double kQuietSpan = 0.1;                     // seconds below it that end the default tail
constexpr std::int64_t kLargestMidiFile = 64 << 20;    // bytes; the largest MIDI files in use are a few MiB

const char* const kHelpHead =
    "Usage: kvarn-render [options] [INPUT.mid] OUTPUT.wav\n"
    "Plays a standard MIDI file through the KVARN synthesizer, driven exactly as a plug-in host\n"
    "drives it, and writes a 32-bit float stereo WAV file. Without a MIDI file it plays a short\n"
    "demo phrase. The sound is the default one unless --sound, --state or --set choose another.\n";

// A play head that reports a fixed tempo, as a host's transport would.
struct TempoPlayHead final : juce::AudioPlayHead
{
    double bpm = 120.0;
    juce::int64 samples = 0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setTimeInSamples (samples);
        info.setIsPlaying (true);
        return info;
    }
};

// A short legato phrase with a held note, so a render without a MIDI file shows the voice.
std::vector<TimedEvent> demoPhrase()
{
    std::vector<TimedEvent> events;
    const int phrase[] = { 45, 52, 57, 60, 64, 57, 52, 48 };
    double t = 0.0;
    for (int i = 0; i < 8; ++i)
    {
        const auto velocity = static_cast<juce::uint8> (i % 2 == 0 ? 110 : 80);
        events.push_back ({ t, juce::MidiMessage::noteOn (1, phrase[i], velocity) });
        events.push_back ({ t + (i == 7 ? 1.5 : 0.3), juce::MidiMessage::noteOff (1, phrase[i]) });
        t += 0.25;
    }
    // Each note-off falls after the next note-on: in time order, as the player takes them.
    std::stable_sort (events.begin(), events.end(), [] (const auto& a, const auto& b) { return a.seconds < b.seconds; });
    return events;
}

struct Settings
{
    StateOptions state;
    int rate = 48000;
    int block = 512;
    std::optional<double> tempo;
    std::optional<double> tail;
    std::optional<double> seconds;
    OutputFile saveState;
    juce::String saveStatePath;
    std::optional<juce::File> input;
    OutputFile output;
    bool savesState = false;
    std::set<int> channels, tracks; // those played; empty for all
    Request request = Request::work;
};

// Every option of the program, from which its command line is read and its help written.
CommandLine commandLine (Settings& settings)
{
    const auto number = [] (auto& into) { return [&into] (double v) { into = v; }; };
    const auto whole = [] (auto& into) { return [&into] (double v) { into = static_cast<int> (v); }; };
    const auto chosen = [] (std::set<int>& into) { return [&into] (double v) { into.insert (static_cast<int> (v)); }; };
    const auto longest = juce::String (kLongestRender);
    static const juce::String seconds = "0.." + longest + " seconds";
    // clang-format off
    return { kProgram, kHelpHead, {
        settings.state.options(),
        { "MIDI file:", {
            { "--channel", "N", "play only the messages of MIDI channel N (1..16); repeatable",
              Range { 1, 16, true, "a MIDI channel 1..16" }, chosen (settings.channels) },
            { "--track", "N", "play only track N of the file (1 is its first track); repeatable;\n"
                              "the tempo map is still read from every track",
              Range { 1, 65535, true, "a track 1..65535 (1 is the file's first)" }, chosen (settings.tracks) },
          },
          "Without them every channel and track plays into the one voice; a file with notes on more\n"
          "than one channel says so on stderr, with the number of notes on each.\n" },
        { "Rendering:", {
            { "--rate", "HZ", "sample rate 8000..384000, a whole number (default 48000)",
              Range { 8000, 384000, true, "a whole number 8000..384000 Hz" }, whole (settings.rate) },
            { "--block", "N", "block size in samples 1..8192 (default 512)",
              Range { 1, 8192, true, "1..8192 samples" }, whole (settings.block) },
            { "--tempo", "BPM", "tempo the host's transport reports every block (default: none, taken\n"
                                "as 120; one outside 10..500 is held within it); see below",
              Range { 1.0e-9, 1.0e9, false, "a positive number of beats per minute" }, number (settings.tempo) },
            { "--tail", "S", "seconds rendered after the last MIDI event (default: until the sound,\n"
                             "echo included, stays below -96 dBFS on both channels for 100 ms,\n"
                             "at most 60 s)",
              Range { 0, kLongestRender, false, seconds.toRawUTF8() }, number (settings.tail) },
            { "--seconds", "S", "total length in seconds, whatever the MIDI file holds (overrides --tail)",
              Range { 0, kLongestRender, false, seconds.toRawUTF8() }, number (settings.seconds) },
          },
          "The MIDI file's own tempo map times its notes; --tempo changes none of that. What follows the\n"
          "host's tempo is LFO B, whose rate is counted in beats (1/16 to 16 cycles a beat), and the\n"
          "S & H it clocks; the echo's time is in milliseconds and follows no tempo.\n"
          "\n"
          "A render lasts at most 86400 s (24 h): a MIDI file that asks for more, with its tail, is\n"
          "refused, and --seconds renders a part of it.\n" },
        { "Output:", {
            { "--save-state", "FILE", "write the sound as set up to FILE, a KVARN sound file (.kvarn) that\n"
                                      "--state and the standalone read, once the render has succeeded",
              {}, {}, [&settings] (const juce::String& v) { settings.saveStatePath = v; settings.savesState = true; return juce::String(); } },
          },
          outputRules ({ { "OUTPUT.wav", FileKind::wav }, { "FILE", FileKind::stateBlock } }) },
        informationOptions (settings.request),
    } };
    // clang-format on
}

juce::String parse (const juce::StringArray& args, Settings& settings)
{
    juce::StringArray positional;
    if (const auto error = commandLine (settings).parse (args, positional); error.isNotEmpty())
        return error;
    if (settings.request != Request::work)
        return {};

    if (positional.size() < 1 || positional.size() > 2)
        return "expected [INPUT.mid] OUTPUT.wav, not " + juce::String (positional.size()) + " file names";
    std::vector<juce::File> inputs;
    if (positional.size() == 2)
    {
        settings.input = juce::File::getCurrentWorkingDirectory().getChildFile (positional[0]);
        if (! settings.input->exists())
            return "no MIDI file '" + positional[0] + "'";
        juce::String unreadable;
        if (kindOfFile (settings.input->getFullPathName().toStdString(), unreadable) == FileKind::stateBlock
            || positional[0].endsWithIgnoreCase (".kvarn"))
            return soundFileAnswer (positional[0], "play") + " (the MIDI file comes before the output)";
        inputs.push_back (*settings.input);
    }
    else if (! settings.channels.empty() || ! settings.tracks.empty())
        return "--channel and --track choose from a MIDI file, and none is given";
    if (settings.state.stateFile)
        inputs.push_back (*settings.state.stateFile);

    // A lone name that holds what this program reads was surely meant as the input.
    // clang-format off
    const auto hint = [&] (FileKind found) -> juce::String
    {
        const auto name = shellWord (positional[0]);
        if (positional.size() == 1 && found == FileKind::midi)
            return "to render it, name an output: kvarn-render " + name + " OUT.wav";
        if (positional.size() == 1 && found == FileKind::stateBlock)
            return "to play its sound, name an output: kvarn-render --state " + name + " OUT.wav";
        return {};
    };
    // clang-format on
    if (const auto error = settings.output.check (positional[positional.size() - 1], inputs, FileKind::wav, hint); error.isNotEmpty())
        return error;
    if (settings.savesState)
    {
        if (const auto error = settings.saveState.check (settings.saveStatePath, inputs, FileKind::stateBlock); error.isNotEmpty())
            return "--save-state: " + error;
        if (settings.saveState.sameDestination (settings.output))
            return "--save-state '" + settings.saveStatePath + "' and the WAV would be written to one place";
    }
    return {};
}

// The events of the channels and tracks asked for, all when none are.
std::vector<TimedEvent> chosen (const std::vector<TimedEvent>& events, const Settings& settings)
{
    std::vector<TimedEvent> kept;
    for (const auto& e : events)
        if ((settings.channels.empty() || settings.channels.count (e.message.getChannel()) != 0)
            && (settings.tracks.empty() || settings.tracks.count (e.track) != 0))
            kept.push_back (e);
    return kept;
}

// How many notes each channel, or each track, holds.
std::map<int, int> notesBy (const std::vector<TimedEvent>& events, bool channel)
{
    std::map<int, int> counts;
    for (const auto& e : events)
        if (e.message.isNoteOn())
            ++counts[channel ? e.message.getChannel() : e.track];
    return counts;
}

// "1 (12 notes), 10 (40 notes)".
juce::String listed (const std::map<int, int>& counts)
{
    juce::StringArray parts;
    for (const auto& [number, count] : counts)
        parts.add (juce::String (number) + " (" + juce::String (count) + (count == 1 ? " note)" : " notes)"));
    return parts.joinIntoString (", ");
}

// What to say about the notes of a file: none at all or none of those chosen, or, when nothing was
// chosen, that the notes of several channels all go to the one voice. Nothing when all is plain.
juce::String whatIsPlayed (const std::vector<TimedEvent>& all, const std::vector<TimedEvent>& played, const Settings& settings)
{
    const auto channels = notesBy (all, true);
    if (channels.empty())
        return "holds no note; the render is silent";
    const bool choosing = ! settings.channels.empty() || ! settings.tracks.empty();
    if (choosing && ! holdsNotes (played))
        return "holds no note on the channels and tracks chosen (it has notes on channels " + listed (channels) + ", in tracks "
             + listed (notesBy (all, false)) + "); the render is silent";
    if (! choosing && channels.size() > 1)
        return "holds notes on channels " + listed (channels) + ", all played by the one voice; --channel N plays only channel N";
    return {};
}

// "77 h 6 min" for a long span, "95.5 s" for a short one.
juce::String duration (double seconds)
{
    if (seconds < 3600.0)
        return juce::String (seconds, 1) + " s";
    const auto minutes = static_cast<juce::int64> (seconds / 60.0);
    return juce::String (minutes / 60) + " h " + juce::String (minutes % 60) + " min (" + juce::String (std::llround (seconds)) + " s)";
}

// The sample at which a time sounds, round(t x rate); a time past any render is held at the
// largest count instead of wrapping round to the start.
juce::int64 samplePosition (double seconds, double rate)
{
    const double at = seconds * rate;
    return at < 9.0e18 ? static_cast<juce::int64> (std::llround (at)) : std::numeric_limits<juce::int64>::max();
}

// Receives each rendered block; false stops the render.
using Sink = std::function<bool (const juce::AudioBuffer<float>& buffer, int length)>;

// A new instrument, set up by the options and prepared as a host prepares it, that plays the
// events block by block.
struct Performance
{
    std::unique_ptr<Reactor> reactor;
    TempoPlayHead playHead;

    void setUp (const Settings& settings)
    {
        reactor = makeInstrument (settings.state);
        if (settings.tempo)
        {
            playHead.bpm = *settings.tempo;
            reactor->setPlayHead (&playHead);
        }
        reactor->setPlayConfigDetails (0, 2, settings.rate, settings.block);
        reactor->prepareToPlay (settings.rate, settings.block);
    }

    // Plays `total` samples, or without a total until the output after the last event has stayed
    // quiet for kQuietSpan (at most kLongestTail). Returns the samples played, -1 when the sink failed.
    juce::int64 play (const Settings& settings, const std::vector<TimedEvent>& events, std::optional<juce::int64> total, const Sink& sink)
    {
        const double rate = settings.rate;
        const int blockSize = settings.block;
        const auto lastEvent = samplePosition (events.empty() ? 0.0 : events.back().seconds, rate);
        const auto end = total ? *total : lastEvent + std::llround (kLongestTail * rate);
        const auto quietNeeded = std::llround (kQuietSpan * rate);
        juce::int64 quiet = 0;

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        size_t next = 0;
        juce::int64 start = 0;
        while (start < end)
        {
            auto length = static_cast<int> (std::min<juce::int64> (blockSize, end - start));
            buffer.setSize (2, length, false, false, true);
            buffer.clear();
            midi.clear();
            // Each event goes into the block that holds its sample position round(t x rate).
            for (; next < events.size(); ++next)
            {
                const auto position = samplePosition (events[next].seconds, rate);
                if (position >= start + length)
                    break;
                appendInOrder (midi, events[next].message, static_cast<int> (std::max<juce::int64> (0, position - start)));
            }
            playHead.samples = start;
            reactor->processBlock (buffer, midi);

            bool decayed = false;
            if (! total)
                for (int i = static_cast<int> (std::max<juce::int64> (0, lastEvent - start)); i < length && ! decayed; ++i)
                {
                    const bool silent = std::abs (buffer.getSample (0, i)) < kQuietLevel && std::abs (buffer.getSample (1, i)) < kQuietLevel;
                    quiet = silent ? quiet + 1 : 0;
                    if (quiet >= quietNeeded)
                    {
                        length = i + 1;
                        decayed = true;
                    }
                }
            if (sink && ! sink (buffer, length))
                return -1;
            start += length;
            if (decayed)
                break;
        }
        reactor->releaseResources();
        return start;
    }
};

// Renders into the output as a WAV file, all but moving it into place (OutputFile::finish). Returns
// the reason it failed, or nothing.
juce::String writeWav (Settings& settings, const std::vector<TimedEvent>& events, std::optional<juce::int64> total, Performance& performance)
{
    auto& output = settings.output;
    if (! total && ! output.canSeek())
    {
        // A stream cannot go back to the header: the length is found by playing it once unheard.
        Performance probe;
        probe.setUp (settings);
        total = probe.play (settings, events, std::nullopt, {});
    }
    if (const auto error = output.open(); error.isNotEmpty())
        return error;

    const auto header = wavHeader (settings.rate, total ? static_cast<std::uint64_t> (*total) : 0);
    std::vector<std::uint8_t> pending (header.begin(), header.end());
    constexpr size_t kChunk = 1 << 20;
    // clang-format off
    const auto frames = performance.play (settings, events, total, [&] (const juce::AudioBuffer<float>& buffer, int length)
    {
        appendFrames (buffer, length, pending);
        if (pending.size() < kChunk)
            return true;
        const bool ok = output.write (pending.data(), pending.size());
        pending.clear();
        return ok;
    });
    // clang-format on

    bool ok = frames >= 0 && output.write (pending.data(), pending.size());
    if (ok && ! total)
    {
        // Only a file gets here: the length is known now, and the header is written again.
        const auto final = wavHeader (settings.rate, static_cast<std::uint64_t> (frames));
        ok = output.writeAt (0, final.data(), final.size());
    }
    if (! ok)
    {
        const auto why = output.failure();
        output.abandon();
        return why;
    }
    return {};
}
} // namespace

int main (int argc, char** argv)
{
    Settings settings;
    const auto line = commandLine (settings);
    if (const auto code = startProgram (argc, argv, line, settings.request, [&settings] (const auto& args) { return parse (args, settings); }))
        return *code;

    std::vector<TimedEvent> events;
    if (settings.input)
    {
        const auto name = "'" + settings.input->getFullPathName() + "'";
        juce::String error;
        const auto bytes = readInput (*settings.input, kLargestMidiFile, error);
        if (! bytes)
            return failWith (kProgram, name + " " + error);
        auto read = readMidiFile (*bytes, error);
        if (! read)
            return failWith (kProgram, name + " is not a standard MIDI file: " + error);
        if (! settings.tracks.empty() && *settings.tracks.rbegin() > read->tracks)
            return failWith (kProgram, "--track " + juce::String (*settings.tracks.rbegin()) + ": " + name + " has " + juce::String (read->tracks)
                                           + (read->tracks == 1 ? " track" : " tracks"));
        events = chosen (read->events, settings);
        if (const auto note = whatIsPlayed (read->events, events, settings); note.isNotEmpty())
            std::cerr << kProgram << ": " << name << " " << note << "\n";
    }
    else
        events = demoPhrase();

    // The length is fixed by --seconds, or by --tail after the last event; else the tail decays.
    const double lastEvent = events.empty() ? 0.0 : events.back().seconds;
    std::optional<juce::int64> total;
    if (settings.seconds)
        total = std::llround (*settings.seconds * settings.rate);
    else
    {
        const double asked = lastEvent + settings.tail.value_or (kLongestTail);
        if (asked > kLongestRender)
            return failWith (kProgram, (settings.input ? "'" + settings.input->getFullPathName() + "'" : juce::String ("the MIDI"))
                                           + " asks for " + duration (asked) + " with its tail, more than the " + duration (kLongestRender)
                                           + " a render may last; render a part of it with --seconds S");
        if (settings.tail)
            total = std::llround ((lastEvent + *settings.tail) * settings.rate);
    }

    // All the input is good: the render begins.
    if (settings.state.sound)
        std::cerr << "sound: " << soundTitle (*settings.state.sound) << std::endl;
    juce::ScopedJuceInitialiser_GUI framework;
    Performance performance;
    performance.setUp (settings);

    // The state as set up, saved only once the whole render has succeeded.
    juce::MemoryBlock block;
    if (settings.savesState)
        performance.reactor->getStateInformation (block);

    if (const auto error = writeWav (settings, events, total, performance); error.isNotEmpty())
        return failWith (kProgram, error);
    if (settings.savesState)
        if (const auto error = writeWhole (settings.saveState, block.getData(), block.getSize()); error.isNotEmpty())
        {
            settings.output.abandon();
            return failWith (kProgram, error);
        }
    if (const auto error = settings.output.finish(); error.isNotEmpty())
        return failWith (kProgram, error);
    return 0;
}
