// The faceplate looks 30 times a second at what it shows and repaints what changed, on the
// host's UI thread: the cost of one such tick (the look and the repaint of the changed areas, as
// the window draws them: ink, faceplate, resize corner) at the three window scales, and of a
// whole paint, as when the window opens or is resized.
#include "editor/Window.h"
#include "processor/Reactor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <functional>

namespace
{
void setParameter (Reactor& reactor, int index, float value)
{
    auto* parameter = reactor.params[static_cast<size_t> (index)];
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// A sounding note's trace: a wave drifting along the ring, and a thirtieth of a second of
// samples counted at 48 kHz.
void moveTrace (Reactor& reactor, int frame)
{
    for (size_t i = 0; i < reactor.scope.size(); ++i)
        reactor.scope[i].store (0.8f * static_cast<float> (std::sin (0.15 * static_cast<double> (i) + 0.4 * frame)));
    reactor.scopeCount.store (static_cast<std::uint32_t> (frame) * 1600u);
}

// Opens a window of the given width, then over and over calls `change` and runs one tick:
// the panel's look, then a paint of the areas it reports, clipped to them as the window's
// screen would be. Reports the share of one core, in per cent, that 30 such ticks a second take.
void tickRepeatedly (benchmark::State& state, const std::function<void (Reactor&, Window&, int)>& change, bool whole = false)
{
    Reactor reactor;
    reactor.editorWidth.store (static_cast<int> (state.range (0)));
    moveTrace (reactor, 0);
    Window window (reactor);
    // The kind of image a snapshot of the window paints into.
    juce::Image image (window.isOpaque() ? juce::Image::RGB : juce::Image::ARGB, window.getWidth(), window.getHeight(), true);

    {
        // The first paint loads the typeface's glyphs and the still picture.
        juce::Graphics g (image);
        window.paintEntireComponent (g, true);
        window.panel.changedAreas();
    }

    double seconds = 0.0;
    int frame = 0;
    double area = 0.0;
    for (auto _ : state)
    {
        change (reactor, window, ++frame);
        const auto start = std::chrono::steady_clock::now();
        juce::RectangleList<int> areas;
        for (const auto& changed : window.panel.changedAreas())
            areas.add (window.getLocalArea (&window.panel, changed));
        if (whole)
            areas = juce::RectangleList<int> (window.getLocalBounds());
        if (! areas.isEmpty())
        {
            juce::Graphics g (image);
            g.reduceClipRegion (areas);
            window.paintEntireComponent (g, true);
        }
        benchmark::DoNotOptimize (image.getPixelAt (0, 0));
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        for (const auto& r : areas)
            area += static_cast<double> (r.getWidth()) * r.getHeight();
    }
    const auto ticks = static_cast<double> (state.iterations());
    state.counters["core%at30Hz"] = 30.0 * 100.0 * seconds / ticks;
    state.counters["repainted%"] = 100.0 * area / ticks / (window.getWidth() * static_cast<double> (window.getHeight()));
}

// Nothing moves: the faceplate at rest.
void atRest (benchmark::State& state)
{
    tickRepeatedly (state, [] (Reactor&, Window&, int) {});
}

// A note sounding: only the oscilloscope moves.
void noteSounding (benchmark::State& state)
{
    tickRepeatedly (state, [] (Reactor& reactor, Window&, int frame) { moveTrace (reactor, frame); });
}

// A knob turning, the X/Y dot and the trace moving.
void playing (benchmark::State& state)
{
    // clang-format off
    tickRepeatedly (state, [] (Reactor& reactor, Window&, int frame)
    {
        const float t = static_cast<float> (frame % 100) / 100.0f;
        setParameter (reactor, gj::kCutoff, t);
        setParameter (reactor, gj::kX, t);
        moveTrace (reactor, frame);
    });
    // clang-format on
}

// The mouse crossing a new control at every tick.
void hoverMoving (benchmark::State& state)
{
    tickRepeatedly (state, [] (Reactor&, Window& window, int frame) { window.panel.highlight ((frame * 7) % gj::kNumParams); });
}

// The language flipping at every tick: the whole plate is drawn afresh each time.
void sceneChanging (benchmark::State& state)
{
    tickRepeatedly (state, [] (Reactor& reactor, Window&, int frame) { reactor.english.store (frame % 2 == 0); });
}

// A whole paint with nothing changed, as the framework asks for when it exposes the window.
void wholePaint (benchmark::State& state)
{
    const auto still = [] (Reactor&, Window&, int) {};
    tickRepeatedly (state, still, true);
}

// Baseline: clearing an image of the same size, the least a whole paint can cost.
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
BENCHMARK (atRest)->Arg (795)->Arg (1060)->Arg (2120)->Unit (benchmark::kMicrosecond);
BENCHMARK (noteSounding)->Arg (795)->Arg (1060)->Arg (2120)->Unit (benchmark::kMillisecond);
BENCHMARK (playing)->Arg (795)->Arg (1060)->Arg (2120)->Unit (benchmark::kMillisecond);
BENCHMARK (hoverMoving)->Arg (795)->Arg (1060)->Arg (2120)->Unit (benchmark::kMillisecond);
BENCHMARK (sceneChanging)->Arg (795)->Arg (1060)->Arg (2120)->Unit (benchmark::kMillisecond);
BENCHMARK (wholePaint)->Arg (795)->Arg (1060)->Arg (2120)->Unit (benchmark::kMillisecond);
