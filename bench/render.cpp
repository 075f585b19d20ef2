// Cost of the render frame and of a host-sized block through the processor, at 48 kHz, default
// sound, note 48 held. These once seemed ~30 % dearer per sample than bench/voice.cpp's default
// sound; run interleaved on one core, minimum of several runs, they are not (the gap was the swing
// of a shared machine between runs taken at different times). What does cost more is rendering
// one sample a call, or a few: nothing can be worked ahead of the filter loop. The processor
// renders a short block's samples in a longer stretch (Engine::renderAhead), so ProcessBlock/1 and
// /16 cost about what a long block costs, where EngineRender/1 and /16 show what they would cost
// without it.
#include "processor/Parameters.h"
#include "processor/Reactor.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr double kRate = 48000.0;

// Baseline: the loop and call overhead with nothing behind it.
void Baseline (benchmark::State& state)
{
    float sink = 0.0f;
    for (auto _ : state)
    {
        sink += 1.0f;
        benchmark::DoNotOptimize (sink);
    }
}
BENCHMARK (Baseline);

// Per output sample and as a realtime factor, both from the CPU time, as bench/voice.cpp reports
// them, so that the figures of the two files compare directly.
void perSample (benchmark::State& state, juce::int64 samples)
{
    state.SetItemsProcessed (samples);
    state.counters["per_sample"] = benchmark::Counter (static_cast<double> (samples), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] = benchmark::Counter (static_cast<double> (samples) / kRate, benchmark::Counter::kIsRate);
}

// gj::Engine::render with a note held: one output sample a call (nothing worked ahead), runs of 16
// to 64 (one to four chunks), and runs of 512 samples as the processor renders the stretch between
// two MIDI events.
void EngineRender (benchmark::State& state)
{
    const int run = static_cast<int> (state.range (0));
    gj::Engine engine;
    engine.prepare (kRate, gj::defaults());
    juce::ScopedNoDenormals noDenormals;
    engine.startNote (48, 1.0);
    std::vector<gj::Stereo> out (static_cast<size_t> (run));
    juce::int64 samples = 0;
    for (auto _ : state)
    {
        if (run == 1)
            out[0] = engine.render();
        else
            engine.render (out.data(), run);
        benchmark::DoNotOptimize (out.back());
        samples += run;
    }
    perSample (state, samples);
}
BENCHMARK (EngineRender)->Arg (1)->Arg (16)->Arg (32)->Arg (64)->Arg (512);

// processBlock as a host calls it, with a note held, in blocks of 1 to 2048 samples.
void ProcessBlock (benchmark::State& state)
{
    const int length = static_cast<int> (state.range (0));
    Reactor reactor;
    reactor.prepareToPlay (kRate, length);
    juce::AudioBuffer<float> buffer (2, length);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 48, 1.0f), 0);
    reactor.processBlock (buffer, midi);
    juce::int64 samples = 0;
    for (auto _ : state)
    {
        reactor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        samples += length;
    }
    perSample (state, samples);
}
BENCHMARK (ProcessBlock)->Arg (1)->Arg (16)->Arg (32)->Arg (64)->Arg (512)->Arg (2048);
} // namespace
