// kvarn-render: plays a MIDI file (or a short demo phrase) through the instrument, driven exactly
// as a host drives it, and writes a 32-bit float stereo WAV.
#include "StateOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
constexpr const char* kProgram = "kvarn-render";
constexpr double kLongestRender = 86400.0; // seconds; a day of audio is already a mistake

const char* const kUsage =
    "usage: kvarn-render [options] [INPUT.mid] OUTPUT.wav\n"
    "  --sound N          built-in sound 0..15 to start from (default: the default block)\n"
    "  --state FILE       a saved state block to load with setStateInformation\n"
    "  --set rK=V         set parameter K (0..95) to real value V; repeatable; applied after --sound/--state\n"
    "  --rate HZ          sample rate (default 48000)\n"
    "  --block N          block size in samples (default 512)\n"
    "  --tempo BPM        tempo reported by the host's play head every block (default: no tempo)\n"
    "  --tail S           seconds rendered after the last MIDI event (default 2)\n"
    "  --seconds S        total length in seconds (overrides --tail)\n"
    "  --save-state FILE  after set-up, write the state block (getStateInformation) to FILE\n";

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

struct TimedEvent
{
    double seconds;
    juce::MidiMessage message;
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
    return events;
}

// Every channel event of every track, in seconds by the file's own tempo map.
std::optional<std::vector<TimedEvent>> readMidi (const juce::File& file, juce::String& error)
{
    juce::FileInputStream stream (file);
    if (! stream.openedOk())
    {
        error = "cannot read '" + file.getFullPathName() + "'";
        return std::nullopt;
    }

    juce::MidiFile midi;
    int type = 0;
    if (! midi.readFrom (stream, true, &type) || midi.getTimeFormat() == 0)
    {
        error = "'" + file.getFullPathName() + "' is not a standard MIDI file";
        return std::nullopt;
    }
    midi.convertTimestampTicksToSeconds();

    std::vector<TimedEvent> events;
    for (int track = 0; track < midi.getNumTracks(); ++track)
        for (const auto* holder : *midi.getTrack (track))
            if (! holder->message.isMetaEvent())
                events.push_back ({ holder->message.getTimeStamp(), holder->message });

    std::stable_sort (events.begin(), events.end(), [] (const auto& a, const auto& b) { return a.seconds < b.seconds; });
    return events;
}

struct Settings
{
    StateOptions state;
    double rate = 48000.0;
    int block = 512;
    std::optional<double> tempo;
    double tail = 2.0;
    std::optional<double> seconds;
    std::optional<juce::File> saveState;
    std::optional<juce::File> input;
    juce::File output;
};

juce::String parse (const juce::StringArray& args, Settings& settings)
{
    juce::StringArray positional;
    const auto file = [] (const juce::String& path) { return juce::File::getCurrentWorkingDirectory().getChildFile (path); };

    const auto option = [&] (const juce::String& name, const juce::String& value) -> juce::String
    {
        const auto number = parseNumber (value);
        if (name == "--rate")
        {
            if (! number || *number < 8000.0 || *number > 384000.0)
                return "--rate takes 8000..384000 Hz, not '" + value + "'";
            settings.rate = *number;
        }
        else if (name == "--block")
        {
            const auto n = parseInt (value);
            if (! n || *n < 1 || *n > 8192)
                return "--block takes 1..8192 samples, not '" + value + "'";
            settings.block = *n;
        }
        else if (name == "--tempo")
        {
            if (! number || *number <= 0.0)
                return "--tempo takes a positive number of beats per minute, not '" + value + "'";
            settings.tempo = *number;
        }
        else if (name == "--tail" || name == "--seconds")
        {
            if (! number || *number < 0.0 || *number > kLongestRender)
                return name + " takes 0.." + juce::String (kLongestRender) + " seconds, not '" + value + "'";
            (name == "--tail" ? settings.tail : settings.seconds.emplace()) = *number;
        }
        else if (name == "--save-state")
            settings.saveState = file (value);
        else
            return "unknown option " + name;
        return {};
    };
    if (const auto error = walkCommandLine (args, settings.state, {}, option, positional); error.isNotEmpty())
        return error;

    if (positional.size() < 1 || positional.size() > 2)
        return "expected [INPUT.mid] OUTPUT.wav";
    if (positional.size() == 2)
    {
        settings.input = file (positional[0]);
        if (! settings.input->existsAsFile())
            return "no MIDI file '" + positional[0] + "'";
    }
    settings.output = file (positional[positional.size() - 1]);
    if (! settings.output.getParentDirectory().isDirectory())
        return "no folder for '" + positional[positional.size() - 1] + "'";
    return {};
}

// Writes the file to a temporary sibling, then moves it into place: never a half-written output.
// The callback may take the stream over (a WAV writer owns its stream).
using Writer = std::function<bool (std::unique_ptr<juce::FileOutputStream>&)>;

bool writeAtomically (const juce::File& destination, const Writer& write)
{
    const auto temporary = destination.getSiblingFile ("." + destination.getFileName() + ".partial");
    bool ok = false;
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temporary);
        if (stream->openedOk() && stream->setPosition (0) && stream->truncate().wasOk())
            ok = write (stream);
    }
    ok = ok && temporary.moveFileTo (destination);
    if (! ok)
        temporary.deleteFile();
    return ok;
}
} // namespace

int main (int argc, char** argv)
{
    const auto args = argumentsOf (argc, argv);
    if (const auto code = usageRequested (args, kUsage))
        return *code;

    Settings settings;
    if (const auto error = parse (args, settings); error.isNotEmpty())
        return failWith (kProgram, error);

    std::vector<TimedEvent> events;
    if (settings.input)
    {
        juce::String error;
        auto read = readMidi (*settings.input, error);
        if (! read)
            return failWith (kProgram, error);
        events = std::move (*read);
    }
    else
        events = demoPhrase();

    juce::ScopedJuceInitialiser_GUI framework;
    juce::String error;
    const auto instrument = makeInstrument (settings.state, error);
    if (error.isNotEmpty())
        return failWith (kProgram, error);
    auto& reactor = *instrument;

    if (settings.saveState)
    {
        juce::MemoryBlock block;
        reactor.getStateInformation (block);
        if (! writeAtomically (*settings.saveState, [&] (auto& out) { return out->write (block.getData(), block.getSize()); }))
            return failWith (kProgram, "cannot write '" + settings.saveState->getFullPathName() + "'");
    }

    const double rate = settings.rate;
    const int blockSize = settings.block;
    const double lastEvent = events.empty() ? 0.0 : events.back().seconds;
    const auto total = static_cast<juce::int64> (std::llround ((settings.seconds ? *settings.seconds : lastEvent + settings.tail) * rate));

    TempoPlayHead playHead;
    if (settings.tempo)
    {
        playHead.bpm = *settings.tempo;
        reactor.setPlayHead (&playHead);
    }
    reactor.setPlayConfigDetails (0, 2, rate, blockSize);
    reactor.prepareToPlay (rate, blockSize);

    const bool written = writeAtomically (settings.output, [&] (std::unique_ptr<juce::FileOutputStream>& out)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), rate, 2, 32, {}, 0));
        if (writer == nullptr)
            return false;
        out.release(); // the writer owns the stream now

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        size_t next = 0;
        bool ok = true;
        for (juce::int64 start = 0; start < total && ok; start += blockSize)
        {
            const auto length = static_cast<int> (std::min<juce::int64> (blockSize, total - start));
            buffer.setSize (2, length, false, false, true);
            buffer.clear();
            midi.clear();
            // Each event goes into the block that holds its sample position round(t x rate).
            for (; next < events.size(); ++next)
            {
                const auto position = static_cast<juce::int64> (std::llround (events[next].seconds * rate));
                if (position >= start + length)
                    break;
                const auto& m = events[next].message;
                midi.addEvent (m.getRawData(), m.getRawDataSize(), static_cast<int> (std::max<juce::int64> (0, position - start)));
            }
            playHead.samples = start;
            reactor.processBlock (buffer, midi);
            ok = writer->writeFromAudioSampleBuffer (buffer, 0, length);
        }
        return writer->flush() && ok;
    });

    reactor.releaseResources();
    if (! written)
        return failWith (kProgram, "cannot write '" + settings.output.getFullPathName() + "'");
    return 0;
}
