// Soak: one hour of audio at 48 kHz in 256-sample blocks, a dense random phrase (a note every 20 to
// 150 ms, bends, the mod wheel) and random automation of all 96 parameters, as a long session in
// a host would play it. Reports the slowest block against the median and the real-time margin,
// and fails if any sample is not finite. Run alone with --benchmark_filter=Soak.
#include "processor/Reactor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <random>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlockSize = 256;
constexpr double kHour = 3600.0;

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) + 1e-9 * static_cast<double> (now.tv_nsec);
}

void BM_Soak (benchmark::State& state)
{
    const auto numBlocks = static_cast<size_t> (kHour * kRate / kBlockSize);
    std::vector<double> seconds (numBlocks), cpuSeconds (numBlocks);
    juce::int64 nonFinite = 0;

    for (auto _ : state)
    {
        Reactor reactor;
        reactor.setPlayConfigDetails (0, 2, kRate, kBlockSize);
        reactor.prepareToPlay (kRate, kBlockSize);

        std::mt19937 random (20261221u);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        juce::AudioBuffer<float> buffer (2, kBlockSize);
        juce::MidiBuffer midi;
        int nextNote = 0;         // sample of the next note-on, counted from this block's start
        int held = -1, tied = -1; // the key last struck, and a key still down under a legato step

        for (size_t b = 0; b < numBlocks; ++b)
        {
            midi.clear();
            for (; nextNote < kBlockSize; nextNote += 960 + static_cast<int> (random() % 6240))
            {
                // Mostly detached notes; one in three legato, the previous key let go a note later.
                if (tied >= 0)
                    midi.addEvent (juce::MidiMessage::noteOff (1, tied), nextNote);
                tied = -1;
                if (held >= 0 && random() % 3 != 0)
                    midi.addEvent (juce::MidiMessage::noteOff (1, held), nextNote);
                else
                    tied = held;
                held = 24 + static_cast<int> (random() % 72);
                midi.addEvent (juce::MidiMessage::noteOn (1, held, static_cast<juce::uint8> (1 + random() % 127)), nextNote);
            }
            nextNote -= kBlockSize;
            if (b % 7 == 0)
                midi.addEvent (juce::MidiMessage::pitchWheel (1, static_cast<int> (random() % 16384)), static_cast<int> (random() % kBlockSize));
            if (b % 11 == 0)
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, static_cast<int> (random() % 128)), static_cast<int> (random() % kBlockSize));

            // Every block moves a handful of parameters, so over the hour each of the 96 is
            // automated thousands of times, matrix cells to their extremes included.
            for (int k = 0; k < 6; ++k)
                reactor.params[random() % gj::kNumParams]->setValueNotifyingHost (unit (random));

            // Wall time is what a host's deadline sees; this thread's CPU time tells a block that
            // was slow from one that the system preempted.
            const auto cpuStart = threadCpuSeconds();
            const auto start = std::chrono::steady_clock::now();
            reactor.processBlock (buffer, midi);
            seconds[b] = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            cpuSeconds[b] = threadCpuSeconds() - cpuStart;

            for (int c = 0; c < 2; ++c)
            {
                const auto* samples = buffer.getReadPointer (c);
                for (int j = 0; j < kBlockSize; ++j)
                    if (! std::isfinite (samples[j]))
                        ++nonFinite;
            }
        }
    }

    auto sorted = seconds;
    std::sort (sorted.begin(), sorted.end());
    const auto median = sorted[sorted.size() / 2];
    const auto slowest = sorted.back();
    const auto p999 = sorted[sorted.size() * 999 / 1000];
    const auto slowestAt = std::max_element (seconds.begin(), seconds.end()) - seconds.begin();
    const auto slowestCpu = *std::max_element (cpuSeconds.begin(), cpuSeconds.end());
    double total = 0.0;
    int overMillisecond = 0;
    for (const auto s : seconds)
    {
        total += s;
        overMillisecond += s > 1e-3 ? 1 : 0;
    }

    const auto budget = kBlockSize / kRate;
    state.counters["median_us"] = median * 1e6;
    state.counters["p99.9_us"] = p999 * 1e6;
    state.counters["slowest_us"] = slowest * 1e6;
    state.counters["slowest_over_median"] = slowest / median;
    state.counters["slowest_at_s"] = static_cast<double> (slowestAt) * kBlockSize / kRate;
    state.counters["slowest_cpu_us"] = slowestCpu * 1e6;
    state.counters["blocks_over_1ms"] = overMillisecond;
    state.counters["slowest_of_budget_pct"] = 100.0 * slowest / budget;
    state.counters["realtime_x"] = kHour / total;
    state.counters["nonfinite"] = static_cast<double> (nonFinite);
    if (nonFinite != 0)
        state.SkipWithError ("non-finite samples in the soak");
}
} // namespace

BENCHMARK (BM_Soak)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
