#include "editor/Panel.h"
#include "editor/Sprak.h"

#include <utility>

namespace
{
// Pixels of vertical drag that cross a knob's whole range, normally and with Shift.
constexpr float kDragPixels = 135.0f;
constexpr float kFineDragPixels = 900.0f;

// X grows to the right and Y upwards; a point outside the pad lands on its edge through `set`.
void movePad (Panel& panel, juce::Point<int> p)
{
    const auto& pad = layout::pad;
    panel.set (gj::kX, static_cast<float> (p.x - pad.getX()) / static_cast<float> (pad.getWidth()));
    panel.set (gj::kY, static_cast<float> (pad.getBottom() - p.y) / static_cast<float> (pad.getHeight()));
}
} // namespace

void Panel::mouseMove (const juce::MouseEvent& e)
{
    hover = hit (e.getPosition());
}

void Panel::mouseExit (const juce::MouseEvent&)
{
    hover = -1;
}

void Panel::mouseDown (const juce::MouseEvent& e)
{
    finish();
    const auto p = e.getPosition();

    if (layout::language.contains (p))
    {
        // Pressing the language already chosen still stores it and tells the host.
        const bool english = p.x >= layout::language.getCentreX();
        processor.english.exchange (english);
        sprak::sattEngelska (english);
        processor.announceStateChange();
        repaint();
        return;
    }

    if (layout::presetPress.contains (p))
    {
        menu();
        return;
    }

    const int s = processor.currentSound.load(), n = Reactor::kNumSounds;
    for (const auto& [area, sound] : { std::pair (layout::previousPress, (s + n - 1) % n), std::pair (layout::nextPress, (s + 1) % n),
                                       std::pair (layout::resetButton, s) })
        if (area.contains (p))
        {
            processor.loadSound (sound);
            return;
        }

    if (layout::mutateButton.contains (p))
    {
        mutate (e.mods.isShiftDown());
        return;
    }

    if (layout::pad.contains (p))
    {
        active = kPad;
        processor.params[gj::kX]->beginChangeGesture();
        processor.params[gj::kY]->beginChangeGesture();
        movePad (*this, p);
        return;
    }

    const int h = hit (p);
    hover = h;
    active = h;
    if (h < 0)
        return;

    auto* parameter = processor.params[static_cast<size_t> (h)];
    parameter->beginChangeGesture();
    pressValue = parameter->get();

    // The popup-menu click is a whole gesture of its own: a knob returns to its sound, a depth
    // turns its sign.
    if (e.mods.isPopupMenu() || e.mods.isCtrlDown())
    {
        set (h, h < gj::kMatrix ? processor.soundValue (h) : -pressValue);
        finish();
    }
}

void Panel::mouseDrag (const juce::MouseEvent& e)
{
    if (active == kPad)
    {
        movePad (*this, e.getPosition());
        return;
    }

    if (active < 0 || ! e.mouseWasDraggedSinceMouseDown())
        return;

    // Absolute from the press point, so Shift pressed or let go mid-drag rescales at once.
    const float pixels = e.mods.isShiftDown() ? kFineDragPixels : kDragPixels;
    set (active, pressValue - static_cast<float> (e.getDistanceFromDragStartY()) / pixels);
}

void Panel::mouseUp (const juce::MouseEvent& e)
{
    if (active >= gj::kMatrix && active < kPad && ! e.mouseWasDraggedSinceMouseDown())
        set (active, pressValue == 0.0f ? 0.5f : 0.0f);

    finish();
}

int Panel::hit (juce::Point<int> p) const
{
    for (int i = 0; i < gj::kNumParams; ++i)
        if (layout::cell (i).contains (p))
            return i;

    return -1;
}

void Panel::set (int index, float value)
{
    auto* parameter = processor.params[static_cast<size_t> (index)];
    parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, parameter->convertTo0to1 (value)));
}

void Panel::finish()
{
    if (active == kPad)
    {
        processor.params[gj::kX]->endChangeGesture();
        processor.params[gj::kY]->endChangeGesture();
    }
    else if (active >= 0)
    {
        processor.params[static_cast<size_t> (active)]->endChangeGesture();
    }

    active = -1;
}
