// The faceplate repaints completely 30 times a second on the host's UI thread: the cost of one
// whole paint at the three window scales, as the window draws it (ink, faceplate, resize corner).
#include "editor/Window.h"
#include "processor/Reactor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>

namespace
{
// Paints the window of the given width over and over, calling `change` before each paint, and
// reports the share of one core, in per cent, that 30 such paints a second take.
void paintRepeatedly (benchmark::State& state, const std::function<void (Reactor&, Window&, int)>& change)
{
    Reactor reactor;
    reactor.editorWidth.store (static_cast<int> (state.range (0)));
    // A trace in the oscilloscope and some value on every kind of control.
    for (size_t i = 0; i < reactor.scope.size(); ++i)
        reactor.scope[i].store (0.8f * static_cast<float> (std::sin (0.15 * static_cast<double> (i))));
    Window window (reactor);
    // The kind of image a snapshot of the window paints into.
    juce::Image image (window.isOpaque() ? juce::Image::RGB : juce::Image::ARGB, window.getWidth(), window.getHeight(), true);

    {
        // The first paint loads the typeface's glyphs.
        juce::Graphics g (image);
        window.paintEntireComponent (g, true);
    }

    double seconds = 0.0;
    int frame = 0;
    for (auto _ : state)
    {
        change (reactor, window, frame++);
        const auto start = std::chrono::steady_clock::now();
        juce::Graphics g (image);
        window.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (0, 0));
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }
    state.counters["core%at30Hz"] = 30.0 * 100.0 * seconds / static_cast<double> (state.iterations());
}

void setParameter (Reactor& reactor, int index, float value)
{
    auto* parameter = reactor.params[static_cast<size_t> (index)];
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// The usual case: a knob turning, the X/Y dot and the trace moving.
void wholeFaceplate (benchmark::State& state)
{
    paintRepeatedly (state, [] (Reactor& reactor, Window&, int frame)
    {
        const float t = static_cast<float> (frame % 100) / 100.0f;
        setParameter (reactor, gj::kCutoff, t);
        setParameter (reactor, gj::kX, t);
        reactor.scopeCount.store (static_cast<std::uint32_t> (frame) * 512u);
    });
}

// The mouse crossing a new control before every paint.
void hoverMoving (benchmark::State& state)
{
    paintRepeatedly (state, [] (Reactor&, Window& window, int frame) { window.panel.hover = (frame * 7) % gj::kNumParams; });
}

// The language flipping before every paint: everything is drawn afresh each time.
void sceneChanging (benchmark::State& state)
{
    paintRepeatedly (state, [] (Reactor& reactor, Window&, int frame) { reactor.english.store (frame % 2 == 0); });
}

// Baseline: clearing an image of the same size, the least a paint can cost.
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
BENCHMARK (hoverMoving)->Arg (795)->Arg (1060)->Arg (2120)->Unit (benchmark::kMillisecond);
BENCHMARK (sceneChanging)->Arg (795)->Arg (1060)->Arg (2120)->Unit (benchmark::kMillisecond);
