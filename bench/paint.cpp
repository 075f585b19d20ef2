// The faceplate repaints completely 30 times a second on the host's UI thread: this is the cost
// of one whole paint at the three window scales, as the window draws it (bars, panel, corner).
#include "editor/Window.h"
#include "processor/Reactor.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
void wholeFaceplate (benchmark::State& state)
{
    const int width = static_cast<int> (state.range (0));
    Reactor reactor;
    reactor.editorWidth.store (width);
    Window window (reactor);
    juce::Image image (juce::Image::ARGB, window.getWidth(), window.getHeight(), true);

    {
        // The first paint loads the glyphs of the typeface; the steady state is what counts.
        juce::Graphics g (image);
        window.paintEntireComponent (g, true);
    }

    double seconds = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        juce::Graphics g (image);
        window.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (0, 0));
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    // Share of one core, in per cent, that 30 paints a second take.
    state.counters["core%at30Hz"] = 30.0 * 100.0 * seconds / static_cast<double> (state.iterations());
}

// Baseline: clearing the same image, the least a paint can cost.
void clearOnly (benchmark::State& state)
{
    const int width = static_cast<int> (state.range (0));
    juce::Image image (juce::Image::ARGB, width, width * 690 / 1060, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff201f1b));
        benchmark::DoNotOptimize (image.getPixelAt (0, 0));
    }
}
} // namespace

// Widths 795, 1060 and 2120 are the scales 0.75, 1 and 2.
BENCHMARK (clearOnly)->Arg (795)->Arg (1060)->Arg (2120)->Unit (benchmark::kMillisecond);
BENCHMARK (wholeFaceplate)->Arg (795)->Arg (1060)->Arg (2120)->Unit (benchmark::kMillisecond);
