// The full voice as a host drives it: processBlock with 512-sample blocks, a held note or a fast
// legato phrase, on the default sound, on the loudest built-in sound and on a deliberately heavy
// sound, at 44.1, 48 and 96 kHz; and at 48 kHz in blocks of 16 samples and of one. Each on every
// copy of the engine's code this processor can run (labelled baseline, avx2, avx512); and at
// 48 kHz with the filter loop run after the work ahead instead of interleaved with it.
// Reported per output sample and as a realtime factor (seconds of audio per second of one core).
#include "ReactorInternals.h"
#include "processor/Parameters.h"
#include "processor/Reactor.h"
#include "processor/Sounds.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace
{
constexpr int kBlock = 512;

enum Sound
{
    kDefaultSound,
    kHeavySound,
    kLoudestBuiltIn
};

// "07   Kallstart": of the sixteen built-in sounds the one with the highest RMS on the demo phrase.
constexpr int kLoudestSound = 6;

enum Phrase
{
    kHeld,
    kLegato
};

// A hand-made loud and busy sound: full level and drive, strong resonance, feedback and fold, both
// oscillators on the sine side of their shape (so every sine is computed), sub, ring and noise, and
// a cell in every row of the matrix: heavier than any built-in sound.
gj::ParamValues heavySound()
{
    auto block = gj::defaults();
    // clang-format off
    const std::pair<int, float> knobs[] = {
        { gj::kShapeA, 0.3f }, { gj::kShapeB, 0.35f }, { gj::kSub, 0.6f },     { gj::kNoise, 0.2f },
        { gj::kFm, 0.6f },     { gj::kRing, 0.5f },    { gj::kFold, 0.8f },    { gj::kDrive, 1.0f },
        { gj::kCutoff, 0.7f }, { gj::kRes, 0.95f },    { gj::kFeedback, 0.9f }, { gj::kDrift, 0.8f },
        { gj::kEchoFb, 0.9f }, { gj::kEchoMix, 0.6f }, { gj::kWidth, 1.0f },   { gj::kLevel, 1.0f },
        { gj::kLfoA, 0.7f },   { gj::kLfoB, 0.8f },    { gj::kX, 0.8f },       { gj::kY, 0.2f },
    };
    // clang-format on
    for (const auto& [index, value] : knobs)
        block[static_cast<size_t> (index)] = value;

    // clang-format off
    const std::tuple<int, int, float> cells[] = {
        { gj::kSourceLfoA, gj::kTargetPitch, 0.05f }, { gj::kSourceLfoB, gj::kTargetCut, 0.6f },
        { gj::kSourceHold, gj::kTargetFold, 0.5f },   { gj::kSourceEnv, gj::kTargetFm, 0.7f },
        { gj::kSourceVel, gj::kTargetRes, 0.3f },     { gj::kSourceMod, gj::kTargetShape, 0.4f },
        { gj::kSourceX, gj::kTargetFb, 0.5f },        { gj::kSourceY, gj::kTargetPan, 0.9f },
    };
    // clang-format on
    for (const auto& [source, destination, depth] : cells)
        block[static_cast<size_t> (gj::matrixIndex (source, destination))] = depth;
    return block;
}

struct Player
{
    Reactor reactor;
    const int length;
    juce::AudioBuffer<float> buffer { 2, length };
    juce::MidiBuffer midi;
    int samplesDone = 0;
    int step = 0;
    int offAt = -1, offNote = 0; // the note-off due in a later block

    Player (Sound sound, double rate, int blockLength = kBlock, gj::EngineCopy copy = gj::Engine::chosenCopy(), bool interleaved = true)
        : length (blockLength)
    {
        const auto block = sound == kHeavySound ? heavySound() : (sound == kLoudestBuiltIn ? gj::sound (kLoudestSound) : gj::defaults());
        for (int i = 0; i < gj::kNumParams; ++i)
            *reactor.params[static_cast<size_t> (i)] = block[static_cast<size_t> (i)];
        ReactorInternals::engine (reactor).setCopy (copy);
        ReactorInternals::engine (reactor).setInterleaved (interleaved);
        reactor.prepareToPlay (rate, length);
        midi.ensureSize (256);
    }

    void block()
    {
        reactor.processBlock (buffer, midi);
        samplesDone += length;
    }

    // A legato phrase of sixteenths at 180 BPM (about 83 ms a note): each note-on comes a sample
    // before the previous note's note-off, so every step glides and re-attacks.
    void legatoBlock (int samplesPerNote)
    {
        static constexpr int phrase[] = { 45, 52, 57, 60, 64, 57, 52, 48 };
        const int end = samplesDone + length;
        for (;;)
        {
            if (offAt >= samplesDone && offAt < end)
            {
                midi.addEvent (juce::MidiMessage::noteOff (1, offNote), offAt - samplesDone);
                offAt = -1;
            }
            if ((step + 1) * samplesPerNote >= end)
                break;
            const int at = (step + 1) * samplesPerNote;
            offNote = phrase[step % 8];
            offAt = at + 1;
            ++step;
            midi.addEvent (juce::MidiMessage::noteOn (1, phrase[step % 8], static_cast<juce::uint8> (step % 2 == 0 ? 110 : 70)), at - samplesDone);
        }
        block();
    }
};

// The copy of the engine's code a benchmark's argument names.
gj::EngineCopy copyOf (const benchmark::State& state, std::size_t argument)
{
    return static_cast<gj::EngineCopy> (state.range (argument));
}

// Per output sample and as a realtime factor, from the CPU time; labelled with the copy.
void report (benchmark::State& state, double samples, double rate, gj::EngineCopy copy)
{
    state.counters["per_sample"] = benchmark::Counter (samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] = benchmark::Counter (samples / rate, benchmark::Counter::kIsRate);
    state.SetLabel (gj::Engine::copyName (copy));
}

// The phrases at 48 kHz in blocks of `length` samples, per output sample.
void play (benchmark::State& state, Sound sound, Phrase phrase, double rate, int length, gj::EngineCopy copy, bool interleaved = true)
{
    const int samplesPerNote = static_cast<int> (rate * 60.0 / 180.0 / 4.0);

    Player player (sound, rate, length, copy, interleaved);
    player.midi.addEvent (juce::MidiMessage::noteOn (1, 45, static_cast<juce::uint8> (100)), 0);

    for (auto _ : state)
    {
        if (phrase == kLegato)
            player.legatoBlock (samplesPerNote);
        else
            player.block();
        benchmark::DoNotOptimize (player.buffer.getReadPointer (0)[length - 1]);
    }

    report (state, static_cast<double> (state.iterations()) * length, rate, copy);
}

void voice (benchmark::State& state)
{
    play (state, static_cast<Sound> (state.range (0)), static_cast<Phrase> (state.range (1)), static_cast<double> (state.range (2)), kBlock,
          copyOf (state, 3));
}

// The same at 48 kHz with the filter loop of each chunk run after the work on the next instead of
// interleaved with it: against voice at 48 kHz, what the interleave pays.
void loopAfter (benchmark::State& state)
{
    play (state, static_cast<Sound> (state.range (0)), static_cast<Phrase> (state.range (1)), 48000.0, kBlock, copyOf (state, 2), false);
}

// The same at 48 kHz in a host's smaller blocks, down to one sample a block.
void blocks (benchmark::State& state)
{
    play (state, static_cast<Sound> (state.range (0)), static_cast<Phrase> (state.range (1)), 48000.0, static_cast<int> (state.range (2)),
          copyOf (state, 3));
}

// A host's automation: CUTOFF moves a little at every 512-sample block while a note is held, so the
// smoothing never rests and every sample works its constants out afresh.
void automation (benchmark::State& state)
{
    const auto sound = static_cast<Sound> (state.range (0));
    Player player (sound, 48000.0, kBlock, copyOf (state, 1));
    player.midi.addEvent (juce::MidiMessage::noteOn (1, 45, static_cast<juce::uint8> (100)), 0);
    auto& cutoff = *player.reactor.params[static_cast<size_t> (gj::kCutoff)];
    int block = 0;
    for (auto _ : state)
    {
        cutoff = 0.3f + 0.4f * static_cast<float> (block++ % 200) / 200.0f;
        player.block();
        benchmark::DoNotOptimize (player.buffer.getReadPointer (0)[kBlock - 1]);
    }
    report (state, static_cast<double> (state.iterations()) * kBlock, 48000.0, copyOf (state, 1));
}

// One second of a held note, its release, then 30 s of tail: the slowest block against the median
// block. Each block's time is the least of three identical passes, so a stray interruption of the
// benchmark's thread does not pass for a stall of the engine.
void releaseTail (benchmark::State& state)
{
    const auto sound = static_cast<Sound> (state.range (0));
    const auto rate = static_cast<double> (state.range (2));
    const int blocks = static_cast<int> (31.0 * rate / kBlock);
    std::vector<double> best (static_cast<size_t> (blocks));

    for (auto _ : state)
    {
        std::fill (best.begin(), best.end(), 1.0e9);
        for (int pass = 0; pass < 3; ++pass)
        {
            Player player (sound, rate, kBlock, copyOf (state, 3));
            player.midi.addEvent (juce::MidiMessage::noteOn (1, 45, static_cast<juce::uint8> (100)), 0);
            for (int b = 0; b < blocks; ++b)
            {
                if (b == static_cast<int> (rate / kBlock))
                    player.midi.addEvent (juce::MidiMessage::noteOff (1, 45), 0);
                const auto start = std::chrono::steady_clock::now();
                player.block();
                const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
                best[static_cast<size_t> (b)] = std::min (best[static_cast<size_t> (b)], seconds);
            }
        }
    }

    auto sorted = best;
    std::sort (sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    state.counters["slowest_over_median"] = sorted.back() / median;
    state.counters["median_block_us"] = median * 1.0e6;
    state.counters["tail_block_us"] = best.back() * 1.0e6;
}

// The copies of the engine's code this processor can run.
std::vector<std::int64_t> copies()
{
    const auto available = gj::Engine::availableCopies();
    return { available.begin(), available.end() };
}

void rates (benchmark::internal::Benchmark* b, bool phrases, bool everyCopy)
{
    for (int sound : { kDefaultSound, kLoudestBuiltIn, kHeavySound })
        for (int phrase : phrases ? std::vector<int> { kHeld, kLegato } : std::vector<int> { kHeld })
            for (int rate : { 44100, 48000, 96000 })
                for (const auto copy : everyCopy ? copies() : std::vector<std::int64_t> { gj::Engine::chosenCopy() })
                    b->Args ({ sound, phrase, rate, copy });
}
} // namespace

BENCHMARK (voice)->ArgNames ({ "sound", "legato", "rate", "copy" })->Apply ([] (auto* b) { rates (b, true, true); });
BENCHMARK (loopAfter)->ArgNames ({ "sound", "legato", "copy" })->Apply ([] (auto* b) { b->ArgsProduct ({ { kDefaultSound, kLoudestBuiltIn, kHeavySound }, { kHeld, kLegato }, copies() }); });
BENCHMARK (automation)->ArgNames ({ "sound", "copy" })->Apply ([] (auto* b) { b->ArgsProduct ({ { kDefaultSound, kHeavySound }, copies() }); });
// clang-format off
BENCHMARK (blocks)->ArgNames ({ "sound", "legato", "block", "copy" })->Apply ([] (auto* b)
{
    b->ArgsProduct ({ { kDefaultSound, kLoudestBuiltIn, kHeavySound }, { kHeld, kLegato }, { 1, 16, 512 }, copies() });
});
// clang-format on
// clang-format off
BENCHMARK (releaseTail)->ArgNames ({ "sound", "legato", "rate", "copy" })->Apply ([] (auto* b) { rates (b, false, false); })->Iterations (1)->Unit (benchmark::kMillisecond);
// clang-format on
