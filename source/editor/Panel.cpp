#include "editor/Panel.h"

namespace
{
// A look 30 times a second: at the first vertical blank 30 ms or more after the last (every
// third at 100 Hz, every second at 60 Hz).
constexpr double kLookMs = 30.0;
} // namespace

Panel::Panel (Reactor& reactor)
    : processor (reactor)
{
    setSize (kWidth, kHeight);
    blanks = juce::VBlankAttachment (this,
                                     [this] {
                                         const double now = juce::Time::getMillisecondCounterHiRes();
                                         if (now - lastLook < kLookMs)
                                             return;
                                         lastLook = now;
                                         look();
                                     });
}

Panel::~Panel()
{
    // A gesture left open by a drag that never saw its release is closed for the host.
    finish();
}

void Panel::look()
{
    for (const auto& area : changedAreas())
        repaint (area);
}
