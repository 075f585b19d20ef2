/*
 * Draws the faceplate's metal parts with gradients, fills and lines into the caller's context.
 * `metal` is the base of the rails and the nameplate, `disc` that of a dial's layers. A dial comes
 * in two halves, body first and pointer over it, which line up only when given the same centre and
 * radius. Nothing is restored afterwards: a colour or fill set here stays set, and the turns of
 * `logo` stay applied.
 */
#include "editor/Tele.h"

#include "editor/FontOptions.h"
#include "editor/PanelLayout.h"

#include <cmath>

namespace tele
{
namespace
{
const juce::Colour kRail { 0xff714731 };
const juce::Colour kGroove { 0x40ffca89 };

// The point at clock angle a (clockwise from straight up) and distance q from (cx, cy).
juce::Point<float> clock (float cx, float cy, float a, float q)
{
    // Y grows downwards, so the cosine is subtracted: a = 0 gives (cx, cy - q), a quarter turn (cx
    // + q, cy).
    return { cx + q * std::sin (a), cy - q * std::cos (a) };
}

// Every disc is lit from the upper left: its gradient runs across it at (-0.47, -0.72) to
// (+0.5, +0.72) of its radius.
void disc (juce::Graphics& g, float cx, float cy, float radius, juce::Colour light, juce::Colour dark)
{
    g.setGradientFill (juce::ColourGradient (light, cx - 0.47f * radius, cy - 0.72f * radius,
                                             dark, cx + 0.5f * radius, cy + 0.72f * radius, false));
    g.fillEllipse (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius);
}
} // namespace

void metal (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour base, float corner)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    juce::ColourGradient light (base.brighter (0.11f), x, y, base.darker (0.24f), x + w, y + h, false);
    light.addColour (0.46, base);
    g.setGradientFill (light);
    g.fillRoundedRectangle (area, corner);

    g.setColour (juce::Colours::black.withAlpha (0.82f));
    // A stroke straddles its path, so the half-pixel inset keeps this line within the area; the
    // bound of 0 stops a tiny area from giving a negative size.
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, std::max (0.0f, w - 1.0f), std::max (0.0f, h - 1.0f), corner, 1.0f);

    g.setColour (juce::Colour (0x66ede0bb));
    g.drawHorizontalLine (static_cast<int> (y + 1.0f), x + corner, x + w - corner);
}

void screw (juce::Graphics& g, float cx, float cy, float angle)
{
    g.setColour (juce::Colour (0x90000000));
    g.fillEllipse (cx - 4.0f, cy - 3.0f, 8.0f, 8.0f);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xfffce7b4), cx - 2.0f, cy - 3.0f,
                                             juce::Colour (0xff55412b), cx + 2.0f, cy + 3.0f, false));
    g.fillEllipse (cx - 4.0f, cy - 4.0f, 8.0f, 8.0f);

    // Unlike in `clock`, the angle starts from the horizontal. The slot's half length of 3 stays
    // inside the head's radius of 4.
    const auto dx = 3.0f * std::cos (angle), dy = 3.0f * std::sin (angle);
    g.setColour (juce::Colour (0xff362719));
    g.drawLine (cx - dx, cy - dy, cx + dx, cy + dy, 1.2f);
}

void chassis (juce::Graphics& g, int width, int height)
{
    g.fillAll (layout::colour::ink);

    const auto bottom = static_cast<float> (height - 2);
    for (const int left : { 0, width - 9 })
    {
        metal (g, { static_cast<float> (left), 0.0f, 9.0f, static_cast<float> (height) }, kRail, 3.0f);
        g.setColour (kGroove);
        for (const int offset : { 2, 4, 7 })
            g.drawVerticalLine (left + offset, 2.0f, bottom);
    }
}

void plaque (juce::Graphics& g, juce::Rectangle<float> area, juce::String text)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    metal (g, area, juce::Colour (0xffcca96d), 4.0f);

    g.setColour (juce::Colour (0xff28251e));
    g.setFont (FontOptions (0.79f * h, juce::Font::bold).withHorizontalScale (0.84f));
    const auto nearest = [] (float v) { return juce::roundToInt (v); };
    // The margin of 14 on each side clears the screws, whose heads reach 12 pixels in.
    g.drawFittedText (text, nearest (x + 14.0f), nearest (y + 1.0f), nearest (std::max (0.0f, w - 28.0f)),
                      nearest (std::max (0.0f, h - 2.0f)), juce::Justification::centred, 1, 0.0f);

    screw (g, x + 8.0f, y + h * 0.5f, -0.6f);
    screw (g, x + w - 8.0f, y + h * 0.5f, 0.7f);
}

void dialBody (juce::Graphics& g, float cx, float cy, float r, float start, float end, juce::Colour scale)
{
    const float knob = 0.79f * r;

    g.setColour (scale);
    // Every fifth tick is a long one. From -2.45 to 2.45 the step is 0.245, which puts tick 10
    // straight up.
    for (int i = 0; i <= 20; ++i)
    {
        const float t = start + static_cast<float> (i) * (end - start) / 20.0f;
        const bool major = i % 5 == 0;
        g.drawLine (juce::Line<float> (clock (cx, cy, t, 0.84f * r), clock (cx, cy, t, (major ? 1.0f : 0.91f) * r)),
                    major ? 1.55f : 0.85f);
    }

    g.setColour (juce::Colour (0x80000000));
    g.fillEllipse (cx - knob + 1.0f, cy - knob + 3.0f, 2.0f * knob, 2.0f * knob);

    disc (g, cx, cy, knob, juce::Colour (0xffc7af84), juce::Colour (0xff16130f));
    disc (g, cx, cy, 0.93f * knob, juce::Colour (0xff615b51), juce::Colour (0xff100f0e));

    // Ten lobes between 0.775 and 0.865 of the knob's radius.
    juce::Path grip;
    // Eight points to a lobe. Point 80 would fall on point 0 again, so closing the path draws the
    // last side instead.
    for (int j = 0; j < 80; ++j)
    {
        const float p = static_cast<float> (j) * 6.2831855f / 80.0f;
        const auto vertex = clock (cx, cy, p, (0.82f + 0.045f * std::cos (10.0f * p)) * knob);
        if (j == 0)
            grip.startNewSubPath (vertex);
        else
            grip.lineTo (vertex);
    }
    grip.closeSubPath();
    g.setColour (juce::Colour (0xff201d18));
    g.fillPath (grip);
    g.setColour (juce::Colour (0xff796d5d));
    g.strokePath (grip, juce::PathStrokeType (0.9f));

    // Covers the middle of the grip, leaving its lobes as a ring around this cap.
    disc (g, cx, cy, 0.69f * knob, juce::Colour (0xff554f46), juce::Colour (0xff161411));
}

void dialPointer (juce::Graphics& g, float cx, float cy, float r, float pointer)
{
    // Must match the factor in `dialBody`, or the pointer no longer fits the knob. A radius of 27
    // gives a knob of 21.33 and a line about 2.35 wide.
    const float knob = 0.79f * r;
    g.setColour (juce::Colour (0xfff6e8c6));
    g.drawLine (juce::Line<float> (clock (cx, cy, pointer, 0.23f * knob), clock (cx, cy, pointer, 0.95f * knob)),
                juce::jlimit (1.3f, 3.5f, 0.11f * knob));
}

// Each pass turns the context by a third of a circle, so one ellipse drawn three times makes the
// figure, in the caller's colour. With `draw` false the turns still run, giving later drawing the
// same transform as after a drawn logo. A caller that wants the old transform back must save the
// state first.
void logo (juce::Graphics& g, bool draw)
{
    const auto ring = layout::logo.toFloat();
    for (int i = 0; i < 3; ++i)
    {
        if (draw)
            g.drawEllipse (ring.getX(), ring.getY(), ring.getWidth(), ring.getHeight(), 1.8f);
        g.addTransform (juce::AffineTransform::rotation (2.0943952f, layout::logoTurnCentre.x, layout::logoTurnCentre.y));
    }
    if (draw)
        g.fillEllipse (layout::logoCentre.toFloat());
}
} // namespace tele
