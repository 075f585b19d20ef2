#include "editor/Panel.h"

#include "editor/FontOptions.h"
#include "editor/Tele.h"
#include "processor/Sounds.h"

#include <algorithm>
#include <cmath>

using namespace layout::colour;

namespace
{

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
    return layout::cell (control).getTopLeft().toFloat();
}

juce::Rectangle<float> controlArea (int control)
{
    return layout::cell (control).toFloat();
}

// The oscilloscope's trace, oldest slot first.
using Trace = std::array<float, Reactor::kScopeSize>;

Trace readTrace (const Reactor& reactor)
{
    // The write counter once, then each slot with no ordering: a slot that changes while it is
    // read only changes the picture.
    const std::uint32_t count = reactor.scopeCount.load();
    const std::uint32_t oldest = ((count + 3u) / 4u) % Reactor::kScopeSize;
    Trace trace;
    for (std::uint32_t j = 0; j < Reactor::kScopeSize; ++j)
        trace[j] = reactor.scope[(oldest + j) % Reactor::kScopeSize].load (std::memory_order_relaxed);
    return trace;
}

float traceY (float slot)
{
    return layout::kTraceCentre - layout::kTraceScale * slot;
}

juce::Rectangle<int> traceReach (const Trace& trace)
{
    const auto [low, high] = std::minmax_element (trace.begin(), trace.end());
    return layout::traceReach (*low, *high, static_cast<int> (trace.size()));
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

// Draws one moving part, unless it lies wholly outside the area being repainted: clipped to its
// reach (which keeps the renderer's work to the part's own size), through the logo's turns, as
// everything after the logo is drawn.
template <typename Draw>
void drawPart (juce::Graphics& g, juce::Rectangle<int> reach, Draw&& draw)
{
    if (! g.clipRegionIntersects (reach))
        return;
    const juce::Graphics::ScopedSaveState part (g);
    g.reduceClipRegion (reach);
    tele::logo (g, false);
    draw();
}

constexpr int kEveryControl = gj::kNumParams; // paintStill's "lit" for a picture with every control highlighted
constexpr float kDialRadius = 27.0f, kScaleStart = -2.45f, kScaleEnd = 2.45f;

// The X/Y crosshair position in pixels from the pad's bottom-left corner.
juce::Point<int> padPoint (const gj::ParamValues& snapshot)
{
    return { nearest (snapshot[gj::kX] * static_cast<float> (layout::pad.getWidth())),
             nearest (snapshot[gj::kY] * static_cast<float> (layout::pad.getHeight())) };
}
} // namespace

void Panel::paint (juce::Graphics& g)
{
    const bool english = processor.english.load();
    const int sound = processor.currentSound.load();

    // Everything that moves reads each parameter once, from this snapshot.
    gj::ParamValues snapshot {};
    for (size_t i = 0; i < snapshot.size(); ++i)
        snapshot[i] = processor.params[i]->get();

    // A paint the faceplate did not ask for (the window's first, an expose, a resize) may have
    // had its corner elsewhere, where the renderer rounds a few edges the other way: the next
    // look repaints the whole plate from the faceplate's own corner, as it would after a change.
    // A scaled clip reaches a device pixel past what was asked.
    if (! asked.expanded (2).contains (g.getClipBounds()))
        seen.valid = false;
    asked = {};

    const bool stillShown = backdrop.shownIn == &g.getInternalContext();
    backdrop.shownIn = nullptr;
    if (! stillShown)
    {
        const juce::Graphics::ScopedSaveState still (g);
        paintStill (g, english, sound, hover);
    }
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
    // clang-format off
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
    // clang-format on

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

    // Only a repaint that reaches the faceplate paints it next, over this picture; one that
    // touches nothing but the bars leaves no mark for a later paint to mistake.
    const juce::Graphics::ScopedSaveState probe (g);
    if (! device.isIdentity())
        g.addTransform (device);
    if (g.reduceClipRegion (getLocalBounds()))
        backdrop.shownIn = &context;
}

void Panel::paintStill (juce::Graphics& g, bool english, int sound, int lit) const
{
    const auto isLit = [lit] (int control) { return lit == kEveryControl || lit == control; };
    const auto area = [] (const layout::Box& box) { return box.toFloat(); };

    tele::chassis (g, kWidth, kHeight);

    g.setColour (amber);
    tele::logo (g, true);

    tele::plaque (g, area (layout::nameplate), "KVARN");

    framedPlate (g, area (layout::language), rule, rule);
    const auto swedishHalf = area (layout::swedishHalf), englishHalf = area (layout::englishHalf);
    if (! english)
        framedPlate (g, swedishHalf, amber, rule);
    write (g, "SV", swedishHalf, english ? cream : ink, 13.0f);
    if (english)
        framedPlate (g, englishHalf, amber, rule);
    write (g, "EN", englishHalf, english ? ink : cream, 13.0f);

    write (g, "GJUTERIET  /  TOLVBIT AUDIO", area (layout::credit), parchment, 9.5f);

    framedPlate (g, area (layout::presetPlate), display, rule);
    write (g, "<", area (layout::previousText), amber, 22.0f);
    write (g, presetName (sound), area (layout::presetName), cream, 17.0f);
    const auto markBox = area (layout::menuMark);
    juce::Path mark;
    mark.addTriangle (markBox.getX(), markBox.getY(), markBox.getRight(), markBox.getY(), markBox.getCentreX(), markBox.getBottom());
    g.setColour (amber);
    g.fillPath (mark);
    write (g, ">", area (layout::nextText), amber, 22.0f);

    const auto mutateButton = area (layout::mutateButton), resetButton = area (layout::resetButton);
    framedPlate (g, mutateButton, rule, rule);
    write (g, text (kMutate.in (english)), mutateButton, parchment, 15.0f);
    framedPlate (g, resetButton, rule, rule);
    write (g, text (kReset.in (english)), resetButton, cream, 14.0f);

    for (int s = 0; s < layout::kSections; ++s)
    {
        const auto plateArea = area (layout::section (s));
        const float x = plateArea.getX(), t = plateArea.getY();
        plate (g, plateArea, section);
        tele::screw (g, x + 9.0f, t + 9.0f, 0.8f);
        tele::screw (g, x + 279.0f, t + 9.0f, -0.6f);
        write (g, text (kTitles[s].in (english)), { x + 15.0f, t + 5.0f, 151.0f, 23.0f }, s % 2 == 0 ? amber : sand, 14.0f);
        g.setColour (rule);
        g.drawHorizontalLine (static_cast<int> (t) + 29, x + 12.0f, x + 276.0f);
    }

    framedPlate (g, area (layout::matrixPlate), section, rule);
    write (g, text (kMatrixTitle.in (english)), area (layout::matrixTitle), cream, 15.0f);
    write (g, text (kPositive.in (english)), area (layout::positiveLegend), amber, 12.0f);
    write (g, text (kNegativeLegend.in (english)), area (layout::negativeLegend), sand, 12.0f);

    for (int i = 0; i < gj::kNumTargets; ++i)
    {
        write (g, text (english ? gj::targetsEn[i] : gj::targets[i]), area (layout::destinationLabel (i)), parchment, 12.0f);
        write (g, text (gj::sources[i]), area (layout::sourceLabel (i)), parchment, 13.0f);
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
        tele::metal (g, { cell.x + 1.0f, cell.y + 1.0f, 40.0f, 40.0f }, layout::colour::cell, 2.0f);
        g.setColour (isLit (p) ? cream : cellRing);
        g.fillEllipse (cell.x + 7.0f, cell.y + 7.0f, 28.0f, 28.0f);
        g.setColour (socket);
        g.fillEllipse (cell.x + 9.0f, cell.y + 9.0f, 24.0f, 24.0f);
        g.setColour (rule);
        g.drawEllipse (cell.x + 11.0f, cell.y + 11.0f, 20.0f, 20.0f, 1.2f);
    }

    // X/Y pad: eight columns, four rows.
    const auto& padArea = layout::pad;
    framedPlate (g, padArea.toFloat(), ink, rule);
    g.setColour (rule);
    const auto grid = padArea.reduced (2).toFloat();
    for (int i = 1; i < 8; ++i)
        g.drawVerticalLine (padArea.getX() + padArea.getWidth() * i / 8, grid.getY(), grid.getBottom());
    for (int i = 1; i < 4; ++i)
        g.drawHorizontalLine (padArea.getY() + padArea.getHeight() * i / 4, grid.getX(), grid.getRight());
    write (g, "X / Y", area (layout::padName), sand, 15.0f);

    framedPlate (g, area (layout::scope), ink, rule);
    write (g, "MONO    /    2x DSP    /    GJ  1.0", area (layout::footer), parchment, 13.0f);
}

// What moves never overlaps what is drawn still after it in the faceplate's order, so drawing
// it last gives the same picture.
void Panel::paintMoving (juce::Graphics& g, bool english, const gj::ParamValues& snapshot) const
{
    // clang-format off
    for (int k = 0; k < gj::kNumKnobs; ++k)
        drawPart (g, layout::cellReach (k), [&]
        {
            const auto cell = cellCorner (k);
            const float v = snapshot[static_cast<size_t> (k)];
            write (g, value (k, v), { cell.x, cell.y + 73.0f, 69.0f, 18.0f }, parchment, 12.0f);
            tele::dialPointer (g, cell.x + 34.0f, cell.y + 45.0f, kDialRadius, v * 4.9f - 2.45f);
        });
    // clang-format on

    for (int p = gj::kMatrix; p < gj::kNumParams; ++p)
    {
        const float v = snapshot[static_cast<size_t> (p)];
        if (v == 0.0f)
            continue;
        // clang-format off
        drawPart (g, layout::cellReach (p), [&]
        {
            const auto cell = cellCorner (p);
            const float cx = cell.x + 21.0f, cy = cell.y + 21.0f;
            // A dot of radius 5 at the smallest depth up to 11 at full depth.
            const float rho = 6.0f * std::abs (v) + 5.0f;
            const auto base = v > 0.0f ? amber : negative;
            g.setGradientFill (juce::ColourGradient (base.brighter (0.6f), cx, cy, base.darker (0.48f), cx + rho, cy, true));
            g.fillEllipse (cx - rho, cy - rho, 2.0f * rho, 2.0f * rho);
            write (g, v > 0.0f ? "+" : "-", { cell.x, cell.y, 42.0f, 42.0f }, ink, 14.0f);
        });
        // clang-format on
    }

    // X grows to the right and Y upwards.
    // clang-format off
    drawPart (g, layout::padReach, [&]
    {
        const auto pad = padPoint (snapshot);
        const auto& padArea = layout::pad;
        const int x = padArea.getX() + pad.x, y = padArea.getBottom() - pad.y;
        g.setColour (sand.withAlpha (0.55f));
        g.drawVerticalLine (x, static_cast<float> (padArea.getY()), static_cast<float> (padArea.getBottom()));
        g.drawHorizontalLine (y, static_cast<float> (padArea.getX()), static_cast<float> (padArea.getRight()));
        g.setColour (amber);
        g.fillEllipse (static_cast<float> (x - 6), static_cast<float> (y - 6), 12.0f, 12.0f);
    });
    // clang-format on

    // clang-format off
    drawPart (g, layout::hintReach, [&]
    {
        const auto hint = hover >= gj::kMatrix ? label (hover, english) + "   " + value (hover, snapshot[static_cast<size_t> (hover)])
                                               : text (kHint.in (english));
        write (g, hint, layout::hintLine.toFloat(), cream, 13.0f);
    });
    // clang-format on

    // Oscilloscope: the ring from its oldest slot on the left to the newest on the right.
    const auto slots = readTrace (processor);
    // clang-format off
    drawPart (g, traceReach (slots), [&]
    {
        juce::Path trace;
        trace.startNewSubPath (layout::kTraceLeft, traceY (slots[0]));
        for (size_t j = 1; j < slots.size(); ++j)
            trace.lineTo (layout::kTraceLeft + static_cast<float> (j), traceY (slots[j]));
        g.setColour (amber);
        g.strokePath (trace, juce::PathStrokeType (1.4f));
    });
    // clang-format on
}

juce::RectangleList<int> Panel::changedAreas()
{
    Seen now;
    now.english = processor.english.load();
    now.sound = processor.currentSound.load();
    now.hover = hover;
    now.transform = getTransform();
    for (size_t i = 0; i < now.values.size(); ++i)
        now.values[i] = processor.params[i]->get();
    now.trace = readTrace (processor);
    now.valid = true;

    juce::RectangleList<int> areas;
    if (! seen.valid || now.english != seen.english || now.sound != seen.sound || now.transform != seen.transform)
    {
        areas.add (getLocalBounds());
    }
    else
    {
        // The hint line names the hovered matrix cell and shows its depth.
        // clang-format off
        const auto touch = [&areas] (int control)
        {
            areas.add (layout::cellReach (control));
            if (control >= gj::kMatrix)
                areas.add (layout::hintReach);
        };
        // clang-format on
        for (int i = 0; i < gj::kNumParams; ++i)
            if (now.values[static_cast<size_t> (i)] != seen.values[static_cast<size_t> (i)])
            {
                if (i == now.hover)
                    touch (i);
                else
                    areas.add (layout::cellReach (i));
                if (i == gj::kX || i == gj::kY)
                    areas.add (layout::padReach);
            }
        if (now.hover != seen.hover)
            for (const int control : { seen.hover, now.hover })
                if (control >= 0 && control < gj::kNumParams)
                    touch (control);
        if (now.trace != seen.trace)
        {
            areas.add (traceReach (seen.trace));
            areas.add (traceReach (now.trace));
        }
    }
    seen = now;

    // The renderer places edges and glyphs to a fraction of a pixel counted from the corner of
    // what is being repainted. Reaching the faceplate's own top-left pixel puts that corner
    // where a repaint of the whole faceplate has it, so every part comes out the same.
    if (! areas.isEmpty())
        areas.add ({ 0, 0, 1, 1 });
    asked = asked.getUnion (areas.getBounds());
    return areas;
}

juce::String Panel::value (int index, float v)
{
    return valueText (index, v);
}
