#include "editor/Panel.h"

Panel::Panel (Reactor& reactor)
    : processor (reactor)
{
    setSize (kWidth, kHeight);
    startTimerHz (30);
}

Panel::~Panel()
{
    // A gesture left open by a drag that never saw its release is closed for the host.
    finish();
    stopTimer();
}

void Panel::timerCallback()
{
    for (const auto& area : changedAreas())
        repaint (area);
}

juce::Rectangle<int> Panel::cellArea (int index)
{
    if (index < gj::kMatrix)
        return { 18 + 748 * ((index / 4) % 2) + 69 * (index % 4), 113 + 143 * (index / 8), 69, 95 };

    const int m = index - gj::kMatrix;
    return { 393 + 42 * (m % gj::kNumTargets), 143 + 42 * (m / gj::kNumTargets), 42, 42 };
}
