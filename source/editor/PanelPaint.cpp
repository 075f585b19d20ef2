#include "editor/Panel.h"

#include "editor/FontOptions.h"
#include "editor/Tele.h"
#include "processor/Sounds.h"

#include <cmath>

namespace
{
const juce::Colour kDisplay { 0xff171713 };
const juce::Colour kSection { 0xff45463e };
const juce::Colour kCell { 0xff302f29 };
const juce::Colour kCellRing { 0xffb49a6c };
const juce::Colour kSocket { 0xff15130f };
const juce::Colour kNegative { 0xffbcc9ae };

struct Words
{
    const char* english;
    const char* swedish;

    const char* in (bool isEnglish) const { return isEnglish ? english : swedish; }
};

const Words kTitles[8] = {
    { "01    GENERATOR", "01    GENERATOR" },
    { "02    MIXER", "02    BLANDARE" },
    { "03    MODULATOR", "03    MODULATOR" },
    { "04    CORE", "04    K\xc3\x84RNA" },
    { "05    AMPLIFIER", "05    F\xc3\x96RST\xc3\x84RKARE" },
    { "06    MOTION", "06    R\xc3\x96RELSE" },
    { "07    ECHO", "07    EKO" },
    { "08    OUTPUT", "08    UTG\xc3\x85NG" },
};
const Words kMutate { "MUTATE", "MUTERA" };
const Words kReset { "RESET", "\xc3\x85TERST\xc3\x84LL" };
const Words kMatrixTitle { "MATRIX   /   8 x 8", "KOPPLING   /   8 x 8" };
const Words kPositive { " +   POSITIVE", " +   POSITIV" };
const Words kNegativeLegend { " -   NEGATIVE", " -   NEGATIV" };
const Words kHint { "Click to connect   /   Drag for depth   /   Right-click to invert",
                    "Klicka f\xc3\xb6r kontakt   /   Dra f\xc3\xb6r djup   /   H\xc3\xb6gerklick v\xc3\xa4nder" };

// Nearest integer, a tie going to the even one, after widening to double.
int nearest (double x)
{
    return static_cast<int> (std::nearbyint (x));
}

juce::String text (const char* utf8)
{
    return juce::String::fromUTF8 (utf8);
}

// Top-left corner, and whole cell, of a knob or matrix depth.
juce::Point<float> cellCorner (int control)
{
    return Panel::cellArea (control).getTopLeft().toFloat();
}

juce::Rectangle<float> controlArea (int control)
{
    return Panel::cellArea (control).toFloat();
}

using Area = juce::Rectangle<float>;

// Every text on the faceplate: bold, `size` design pixels high, centred, shortened with an
// ellipsis when it does not fit.
void write (juce::Graphics& g, const juce::String& words, Area area, juce::Colour colour, float size)
{
    g.setColour (colour);
    g.setFont (tele::FontOptions (size, juce::Font::bold));
    g.drawText (words, area, juce::Justification::centred, true);
}

void plate (juce::Graphics& g, Area area, juce::Colour colour)
{
    tele::metal (g, area, colour, 5.0f);
}

void framedPlate (juce::Graphics& g, Area area, juce::Colour colour, juce::Colour rule)
{
    plate (g, area, colour);
    g.setColour (rule);
    g.drawRoundedRectangle (area, 6.0f, 1.0f);
}

constexpr int kEveryControl = gj::kNumParams; // paintStill's "lit" for a picture with every control highlighted
constexpr float kDialRadius = 27.0f, kScaleStart = -2.45f, kScaleEnd = 2.45f;

// The X/Y crosshair position in pixels from the pad's bottom-left corner.
juce::Point<int> padPoint (const gj::Block& snapshot)
{
    return { nearest (snapshot[gj::kX] * 332.0f), nearest (snapshot[gj::kY] * 137.0f) };
}
} // namespace

void Panel::paint (juce::Graphics& g)
{
    const bool english = processor.english.load();
    const int sound = processor.currentSound.load();

    // Everything that moves reads each parameter once, from this snapshot.
    gj::Block snapshot {};
    for (size_t i = 0; i < snapshot.size(); ++i)
        snapshot[i] = processor.params[i]->get();

    const bool stillShown = backdrop.shownIn == &g.getInternalContext();
    backdrop.shownIn = nullptr;
    if (stillShown)
        tele::logo (g, false);
    else
        paintStill (g, english, sound, hover);
    paintMoving (g, stillShown ? backdrop.english : english, snapshot);
}

void Panel::paintUnderneath (juce::Graphics& g)
{
    backdrop.shownIn = nullptr;
    const auto device = getTransform();
    auto& context = g.getInternalContext();

    // The picture is copied pixel for pixel only by the software renderer at the window's own
    // upright scale; anything else (another renderer, a display's density) draws everything.
    const bool software = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&context) != nullptr;
    if (! software || context.getPhysicalPixelScaleFactor() != 1.0f || ! (device.mat00 > 0.0f) || device.mat11 != device.mat00
        || device.mat01 != 0.0f || device.mat10 != 0.0f)
    {
        g.fillAll (ink);
        return;
    }

    const auto corner = juce::Point<float> (kWidth, kHeight).transformedBy (device);
    const juce::Rectangle<int> area (static_cast<int> (std::ceil (corner.x)), static_cast<int> (std::ceil (corner.y)));
    if (area.getWidth() > 4 * kWidth || area.getHeight() > 4 * kHeight)
    {
        g.fillAll (ink); // twice the largest window: a host's outsize one is not worth the memory
        return;
    }
    const bool english = processor.english.load();
    const int sound = processor.currentSound.load();

    // Drawn exactly as the component system draws the faceplate into a window at the origin of
    // its context: the window's ink, then the panel's transform and clip, then the panel. Opaque
    // pictures, so that copying one into an opaque window is a copy of rows.
    const auto draw = [&] (juce::Image& image, int lit)
    {
        image = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false, juce::SoftwareImageType());
        juce::Graphics still (image);
        still.fillAll (ink);
        if (! device.isIdentity())
            still.addTransform (device);
        still.reduceClipRegion (getLocalBounds());
        paintStill (still, english, sound, lit);
    };

    if (backdrop.plain.getBounds() != area || backdrop.transform != device || backdrop.english != english || backdrop.sound != sound)
    {
        draw (backdrop.plain, -1);
        backdrop.lit = {};
        backdrop.transform = device;
        backdrop.english = english;
        backdrop.sound = sound;
    }
    // Every control highlighted; the hovered one is taken from here. Controls lie apart, so its
    // cell holds nothing else that differs.
    const bool hovering = hover >= 0 && hover < gj::kNumParams;
    if (hovering && backdrop.lit.isNull())
        draw (backdrop.lit, kEveryControl);

    {
        const juce::Graphics::ScopedSaveState around (g);
        g.excludeClipRegion (area);
        g.fillAll (ink);
    }
    g.setOpacity (1.0f);
    g.drawImageAt (backdrop.plain, 0, 0);
    if (hovering)
    {
        const juce::Graphics::ScopedSaveState around (g);
        g.reduceClipRegion (controlArea (hover).transformedBy (device).getSmallestIntegerContainer().expanded (2));
        g.drawImageAt (backdrop.lit, 0, 0);
    }
    backdrop.shownIn = &context;
}

void Panel::paintStill (juce::Graphics& g, bool english, int sound, int lit) const
{
    const auto isLit = [lit] (int control) { return lit == kEveryControl || lit == control; };

    tele::chassis (g, kWidth, kHeight);

    g.setColour (amber);
    tele::logo (g, true);

    tele::plaque (g, { 64.0f, 5.0f, 162.0f, 36.0f }, "KVARN");

    framedPlate (g, languageArea.toFloat(), rule, rule);
    const Area swedishHalf { 233.0f, 14.0f, 34.0f, 26.0f }, englishHalf { 267.0f, 14.0f, 34.0f, 26.0f };
    if (! english)
        framedPlate (g, swedishHalf, amber, rule);
    write (g, "SV", swedishHalf, english ? cream : ink, 13.0f);
    if (english)
        framedPlate (g, englishHalf, amber, rule);
    write (g, "EN", englishHalf, english ? ink : cream, 13.0f);

    write (g, "GJUTERIET  /  TOLVBIT AUDIO", { 64.0f, 41.0f, 240.0f, 17.0f }, parchment, 9.5f);

    framedPlate (g, { 310.0f, 15.0f, 440.0f, 40.0f }, kDisplay, rule);
    write (g, "<", { 310.0f, 15.0f, 48.0f, 40.0f }, amber, 22.0f);
    write (g, presetName (sound), { 357.0f, 15.0f, 309.0f, 40.0f }, cream, 17.0f);
    juce::Path mark;
    mark.addTriangle (673.0f, 32.0f, 685.0f, 32.0f, 679.0f, 39.0f);
    g.setColour (amber);
    g.fillPath (mark);
    write (g, ">", { 702.0f, 15.0f, 48.0f, 40.0f }, amber, 22.0f);

    const Area mutateButton { 770.0f, 15.0f, 131.0f, 40.0f }, resetButton { 913.0f, 15.0f, 133.0f, 40.0f };
    framedPlate (g, mutateButton, rule, rule);
    write (g, text (kMutate.in (english)), mutateButton, parchment, 15.0f);
    framedPlate (g, resetButton, rule, rule);
    write (g, text (kReset.in (english)), resetButton, cream, 14.0f);

    for (int s = 0; s < 8; ++s)
    {
        const float x = s % 2 == 0 ? 12.0f : 760.0f;
        const float t = static_cast<float> (74 + 143 * (s / 2));
        plate (g, { x, t, 288.0f, 136.0f }, kSection);
        tele::screw (g, x + 9.0f, t + 9.0f, 0.8f);
        tele::screw (g, x + 279.0f, t + 9.0f, -0.6f);
        write (g, text (kTitles[s].in (english)), { x + 15.0f, t + 5.0f, 151.0f, 23.0f }, s % 2 == 0 ? amber : sand, 14.0f);
        g.setColour (rule);
        g.drawHorizontalLine (static_cast<int> (t) + 29, x + 12.0f, x + 276.0f);
    }

    framedPlate (g, { 310.0f, 74.0f, 440.0f, 599.0f }, kSection, rule);
    write (g, text (kMatrixTitle.in (english)), { 320.0f, 80.0f, 171.0f, 24.0f }, cream, 15.0f);
    write (g, text (kPositive.in (english)), { 532.0f, 80.0f, 96.0f, 24.0f }, amber, 12.0f);
    write (g, text (kNegativeLegend.in (english)), { 628.0f, 80.0f, 106.0f, 24.0f }, sand, 12.0f);

    for (int i = 0; i < 8; ++i)
    {
        const auto step = static_cast<float> (42 * i);
        write (g, text (english ? gj::targetsEn[i] : gj::targets[i]), { 393.0f + step, 111.0f, 42.0f, 30.0f }, parchment, 12.0f);
        write (g, text (gj::sources[i]), { 319.0f, 143.0f + step, 70.0f, 42.0f }, parchment, 13.0f);
    }

    // The knobs without their value texts and pointers, which move and are drawn over them.
    for (int k = 0; k < gj::kNumKnobs; ++k)
    {
        const auto cell = cellCorner (k);
        write (g, label (k, english), { cell.x, cell.y, 69.0f, 18.0f }, cream, 12.0f);
        tele::dialBody (g, cell.x + 34.0f, cell.y + 45.0f, kDialRadius, kScaleStart, kScaleEnd, isLit (k) ? amber : sand);
    }

    // The matrix sockets without their dots.
    for (int p = gj::kMatrix; p < gj::kNumParams; ++p)
    {
        const auto cell = cellCorner (p);
        tele::metal (g, { cell.x + 1.0f, cell.y + 1.0f, 40.0f, 40.0f }, kCell, 2.0f);
        g.setColour (isLit (p) ? cream : kCellRing);
        g.fillEllipse (cell.x + 7.0f, cell.y + 7.0f, 28.0f, 28.0f);
        g.setColour (kSocket);
        g.fillEllipse (cell.x + 9.0f, cell.y + 9.0f, 24.0f, 24.0f);
        g.setColour (rule);
        g.drawEllipse (cell.x + 11.0f, cell.y + 11.0f, 20.0f, 20.0f, 1.2f);
    }

    // X/Y pad: eight columns, four rows.
    framedPlate (g, padArea.toFloat(), ink, rule);
    g.setColour (rule);
    for (const int x : { 427, 469, 510, 552, 593, 635, 676 })
        g.drawVerticalLine (x, 509.0f, 642.0f);
    for (const int y : { 541, 575, 609 })
        g.drawHorizontalLine (y, 388.0f, 716.0f);
    write (g, "X / Y", { 318.0f, 558.0f, 64.0f, 28.0f }, sand, 15.0f);

    framedPlate (g, { 12.0f, 649.0f, 288.0f, 40.0f }, ink, rule);
    write (g, "MONO    /    2x DSP    /    GJ  1.0", { 760.0f, 650.0f, 288.0f, 36.0f }, parchment, 13.0f);
}

// What moves never overlaps what is drawn still after it in the faceplate's order, so drawing
// it last gives the same picture.
void Panel::paintMoving (juce::Graphics& g, bool english, const gj::Block& snapshot) const
{
    for (int k = 0; k < gj::kNumKnobs; ++k)
    {
        const auto cell = cellCorner (k);
        const float v = snapshot[static_cast<size_t> (k)];
        write (g, value (k, v), { cell.x, cell.y + 73.0f, 69.0f, 18.0f }, parchment, 12.0f);
        tele::dialPointer (g, cell.x + 34.0f, cell.y + 45.0f, kDialRadius, v * 4.9f - 2.45f);
    }

    for (int p = gj::kMatrix; p < gj::kNumParams; ++p)
    {
        const float v = snapshot[static_cast<size_t> (p)];
        if (v == 0.0f)
            continue;
        const auto cell = cellCorner (p);
        const float cx = cell.x + 21.0f, cy = cell.y + 21.0f;
        // A dot of radius 5 at the smallest depth up to 11 at full depth.
        const float rho = 6.0f * std::abs (v) + 5.0f;
        const auto base = v > 0.0f ? amber : kNegative;
        g.setGradientFill (juce::ColourGradient (base.brighter (0.6f), cx, cy, base.darker (0.48f), cx + rho, cy, true));
        g.fillEllipse (cx - rho, cy - rho, 2.0f * rho, 2.0f * rho);
        write (g, v > 0.0f ? "+" : "-", { cell.x, cell.y, 42.0f, 42.0f }, ink, 14.0f);
    }

    // X grows to the right and Y upwards.
    const auto pad = padPoint (snapshot);
    g.setColour (sand.withAlpha (0.55f));
    g.drawVerticalLine (386 + pad.x, 507.0f, 644.0f);
    g.drawHorizontalLine (644 - pad.y, 386.0f, 718.0f);
    g.setColour (amber);
    g.fillEllipse (static_cast<float> (380 + pad.x), static_cast<float> (638 - pad.y), 12.0f, 12.0f);

    const auto hint = hover >= gj::kMatrix ? label (hover, english) + "   " + value (hover, snapshot[static_cast<size_t> (hover)])
                                           : text (kHint.in (english));
    write (g, hint, { 316.0f, 478.0f, 428.0f, 27.0f }, cream, 13.0f);

    // Oscilloscope: the ring from its oldest slot on the left to the newest on the right.
    const std::uint32_t count = processor.scopeCount.load();
    const std::uint32_t oldest = ((count + 3u) / 4u) % Reactor::kScopeSize;
    const auto slot = [this, oldest] (std::uint32_t j)
    {
        return processor.scope[(oldest + j) % Reactor::kScopeSize].load (std::memory_order_relaxed);
    };
    juce::Path trace;
    trace.startNewSubPath (28.0f, 669.0f - 19.0f * slot (0));
    for (std::uint32_t j = 1; j < Reactor::kScopeSize; ++j)
        trace.lineTo (28.0f + static_cast<float> (j), 669.0f - 19.0f * slot (j));
    g.setColour (amber);
    g.strokePath (trace, juce::PathStrokeType (1.4f));
}


juce::String Panel::value (int index, float v)
{
    return valueText (index, v);
}
