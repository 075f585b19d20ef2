// Cost of the render frame and of a host-sized block through the processor, at 48 kHz.
#include "processor/Reactor.h"

#include <benchmark/benchmark.h>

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

// One output sample of gj::Engine::render, with a note held.
void EngineRender (benchmark::State& state)
{
    Reactor reactor;
    reactor.prepareToPlay (kRate, 512);
    juce::ScopedNoDenormals noDenormals;
    reactor.event (juce::MidiMessage::noteOn (1, 48, 1.0f));
    juce::int64 samples = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (reactor.engine.render());
        ++samples;
    }
    state.SetItemsProcessed (samples);
    state.counters["realtime_x"] = benchmark::Counter (static_cast<double> (samples) / kRate, benchmark::Counter::kIsRate);
}
BENCHMARK (EngineRender);

// A 512-sample processBlock as a host calls it, with a note held.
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
    state.SetItemsProcessed (samples);
    state.counters["realtime_x"] = benchmark::Counter (static_cast<double> (samples) / kRate, benchmark::Counter::kIsRate);
}
BENCHMARK (ProcessBlock)->Arg (32)->Arg (512)->Arg (2048);
} // namespace
