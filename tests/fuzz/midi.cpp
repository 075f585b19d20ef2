// libFuzzer target: bad MIDI and extreme sounds. Each input is a sample rate, a parameter block
// (any value anywhere in its range, whole matrices at +1 or -1 included) and a run of blocks of
// random length carrying random 1..3 byte MIDI messages, malformed ones included, and further
// parameter changes. Every output sample must be finite and within the output stage's 0.92, and
// the note list must hold each key 0..127 at most once.
// An input that begins as a MIDI file does ("MThd", or "RIFF" for one wrapped in RMID) is read as
// one by kvarn-render's reader, which must stay within its bytes (the fuzz build runs under the
// address sanitizer) and give ordered, finite times or a reason; what it reads is then played.
#include "MidiFileReader.h"
#include "TestSupport.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <juce_events/juce_events.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace
{
constexpr float kCeiling = 0.92f;
constexpr int kMaxBlock = 2048;
constexpr int kMaxSamplesPerInput = 96000;

float anyValueInRange (FuzzedDataProvider& input, int index)
{
    const auto low = gj::rangeStart (index);
    switch (input.ConsumeIntegralInRange (0, 3))
    {
        case 0: return low;
        case 1: return 1.0f;
        case 2: return 0.0f;
        default: return low + (1.0f - low) * input.ConsumeProbability<float>();
    }
}

using testing_support::setParameter;

void setAllParameters (Reactor& reactor, FuzzedDataProvider& input)
{
    const auto matrix = input.ConsumeIntegralInRange (0, 3); // 0 any, 1 all +1, 2 all -1, 3 signs at random
    for (int i = 0; i < gj::kNumParams; ++i)
    {
        auto value = anyValueInRange (input, i);
        if (i >= gj::kMatrix && matrix != 0)
            value = matrix == 1 ? 1.0f : (matrix == 2 ? -1.0f : (input.ConsumeBool() ? 1.0f : -1.0f));
        setParameter (reactor, i, value);
    }
}

[[noreturn]] void fail (const char* what, int block, int channel, int sample, float value)
{
    std::fprintf (stderr, "%s: block %d, channel %d, sample %d: %.9g\n", what, block, channel, sample, static_cast<double> (value));
    std::abort();
}

void checkNoteList (const gj::NoteList& list, int block)
{
    std::array<bool, 128> held {};
    bool whole = list.noteCount >= 0 && list.noteCount <= 128;
    for (int k = 0; whole && k < list.noteCount; ++k)
    {
        const int n = list.notes[static_cast<size_t> (k)];
        whole = n >= 0 && n <= 127 && ! held[static_cast<size_t> (n)];
        if (whole)
            held[static_cast<size_t> (n)] = true;
    }
    if (! whole)
    {
        std::fprintf (stderr, "note list broken after block %d: %d keys\n", block, list.noteCount);
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The processor's parameters and the framework's leak detectors expect the framework up.
    static juce::ScopedJuceInitialiser_GUI framework;
    return 0;
}

namespace
{
// A MIDI file through the tools' reader, and its first seconds through the processor as
// kvarn-render plays them.
void playMidiFile (const std::uint8_t* data, std::size_t size)
{
    juce::String error;
    const auto read = readMidiFile (juce::MemoryBlock (data, size), error);
    if (! read)
    {
        if (error.isEmpty())
        {
            std::fprintf (stderr, "refused without a reason\n");
            std::abort();
        }
        return;
    }
    double last = 0.0;
    for (const auto& e : read->events)
        if (! std::isfinite (e.seconds) || e.seconds < last || e.track < 1 || e.track > read->tracks || e.message.getRawDataSize() > 3)
        {
            std::fprintf (stderr, "event at %.9g s of track %d out of order or shape\n", e.seconds, e.track);
            std::abort();
        }
        else
            last = e.seconds;

    constexpr double kRate = 48000.0;
    constexpr int kBlock = 512;
    Reactor reactor;
    reactor.setPlayConfigDetails (0, 2, kRate, kBlock);
    reactor.prepareToPlay (kRate, kBlock);
    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    size_t next = 0;
    for (int block = 0; block * kBlock < kMaxSamplesPerInput; ++block)
    {
        midi.clear();
        for (; next < read->events.size() && read->events[next].seconds * kRate < (block + 1) * kBlock; ++next)
            midi.addEvent (read->events[next].message, std::max (0, static_cast<int> (read->events[next].seconds * kRate) - block * kBlock));
        reactor.processBlock (buffer, midi);
        checkNoteList (ReactorInternals::notes (reactor), block);
        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < kBlock; ++j)
                if (const auto x = buffer.getSample (c, j); ! std::isfinite (x) || std::abs (x) > kCeiling)
                    fail ("sample out of bounds", block, c, j, x);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size >= 4 && (std::memcmp (data, "MThd", 4) == 0 || std::memcmp (data, "RIFF", 4) == 0))
    {
        playMidiFile (data, size);
        return 0;
    }
    FuzzedDataProvider input (data, size);
    static const double rates[] = { 44100.0, 48000.0, 96000.0, 22050.0, 192000.0, 8000.0 };
    const auto rate = rates[input.ConsumeIntegralInRange<size_t> (0, std::size (rates) - 1)];

    Reactor reactor;
    reactor.setPlayConfigDetails (0, 2, rate, kMaxBlock);
    setAllParameters (reactor, input);
    reactor.prepareToPlay (rate, kMaxBlock);

    juce::AudioBuffer<float> buffer (2, kMaxBlock);
    juce::MidiBuffer midi;
    int rendered = 0;
    for (int block = 0; input.remaining_bytes() > 0 && rendered < kMaxSamplesPerInput; ++block)
    {
        const auto length = input.ConsumeIntegralInRange (0, kMaxBlock);

        midi.clear();
        const auto numEvents = input.ConsumeIntegralInRange (0, 12);
        for (int e = 0; e < numEvents; ++e)
        {
            std::uint8_t bytes[3];
            const auto numBytes = input.ConsumeIntegralInRange (1, 3);
            for (int b = 0; b < numBytes; ++b)
                bytes[b] = input.ConsumeIntegral<std::uint8_t>();
            // Positions past the block's end are legal input too: they must be dropped.
            midi.addEvent (bytes, numBytes, input.ConsumeIntegralInRange (0, length + 8));
        }

        if (input.ConsumeBool())
            setAllParameters (reactor, input);
        else
            for (auto changes = input.ConsumeIntegralInRange (0, 4); changes > 0; --changes)
            {
                const auto index = input.ConsumeIntegralInRange (0, gj::kNumParams - 1);
                setParameter (reactor, index, anyValueInRange (input, index));
            }

        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, length);
        reactor.processBlock (view, midi);
        rendered += length;
        checkNoteList (ReactorInternals::notes (reactor), block);

        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < length; ++j)
            {
                const auto x = view.getSample (c, j);
                if (! std::isfinite (x))
                    fail ("non-finite sample", block, c, j, x);
                if (std::abs (x) > kCeiling)
                    fail ("sample beyond 0.92", block, c, j, x);
            }
    }
    return 0;
}
