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
    repaint();
}
