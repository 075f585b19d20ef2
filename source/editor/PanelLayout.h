#pragma once

#include "engine/Params.h"

#include <juce_graphics/juce_graphics.h>

// Where the faceplate's parts sit in the 1060 x 690 design space (x, y, width, height, origin at
// the top left), how far past its box each part's pixels reach when it is repainted, and the
// colours the parts wear. Painting, the mouse, the preset menu, the window, the repaints and the
// LV2 host's frame take them from here.
namespace layout
{
using Box = juce::Rectangle<int>;

constexpr int kWidth = 1060;
constexpr int kHeight = 690;

inline const Box plate { 0, 0, kWidth, kHeight };

// The top left: the logo's ellipse, the name plaque, the language switch and the credit line.
inline const Box logo { 16, 26, 48, 18 };
inline const juce::Point<float> logoTurnCentre { 40.0f, 35.0f };
inline const Box logoCentre { 37, 32, 6, 6 };
inline const Box nameplate { 64, 5, 162, 36 };
inline const Box language { 231, 12, 72, 30 };
inline const Box swedishHalf { 233, 14, 34, 26 };
inline const Box englishHalf { 267, 14, 34, 26 };
inline const Box credit { 64, 41, 240, 17 };

// The header: the preset display with its arrows, MUTATE and RESET. The press areas share the
// display's band; the display's own press area takes the middle between the arrows.
inline const Box presetPlate { 310, 15, 440, 40 };
inline const Box previousText { 310, 15, 48, 40 };
inline const Box presetName { 357, 15, 309, 40 };
inline const Box menuMark { 673, 32, 12, 7 }; // a triangle pointing down, its apex at the bottom centre
inline const Box nextText { 702, 15, 48, 40 };
inline const Box previousPress { 310, 15, 45, 40 };
inline const Box presetPress { 355, 15, 350, 40 }; // also where the preset menu hangs from
inline const Box nextPress { 705, 15, 45, 40 };
inline const Box mutateButton { 770, 15, 131, 40 };
inline const Box resetButton { 913, 15, 133, 40 };

// The eight sections of four knobs: section s in column s % 2 (left, right) and row s / 2.
constexpr int kSections = 8;
constexpr int kSectionLeft[2] = { 12, 760 };
constexpr int kSectionTop = 74, kRowStep = 143;
constexpr int kSectionWidth = 288, kSectionHeight = 136;

inline Box section (int s)
{
    return { kSectionLeft[s % 2], kSectionTop + kRowStep * (s / 2), kSectionWidth, kSectionHeight };
}

// Knob k's cell (69 x 95): its section's column and row, four across.
constexpr int kKnobLeft = 18, kKnobTop = 113, kKnobWidth = 69, kKnobHeight = 95;
constexpr int kColumnStep = kSectionLeft[1] - kSectionLeft[0];

// The matrix: its plate, its legend, and cells of 42 x 42, destinations across and sources down.
inline const Box matrixPlate { 310, 74, 440, 599 };
inline const Box matrixTitle { 320, 80, 171, 24 };
inline const Box positiveLegend { 532, 80, 96, 24 };
inline const Box negativeLegend { 628, 80, 106, 24 };
constexpr int kCellLeft = 393, kCellTop = 143, kCellSize = 42;

inline Box destinationLabel (int destination)
{
    return { kCellLeft + kCellSize * destination, 111, kCellSize, 30 };
}

inline Box sourceLabel (int source)
{
    return { 319, kCellTop + kCellSize * source, 70, kCellSize };
}

// The cell of knob 0..31 or matrix depth 32..95.
inline Box cell (int index)
{
    if (index < gj::kMatrix)
        return { kKnobLeft + kColumnStep * ((index / 4) % 2) + kKnobWidth * (index % 4), kKnobTop + kRowStep * (index / 8), kKnobWidth,
                 kKnobHeight };
    const int m = index - gj::kMatrix;
    return { kCellLeft + kCellSize * (m % gj::kNumTargets), kCellTop + kCellSize * (m / gj::kNumTargets), kCellSize, kCellSize };
}

// The bottom: the X/Y pad and its name, the hint line, the oscilloscope and the footer. The trace
// runs from x 28, one pixel a slot, centred on y 669, 19 pixels to full scale.
inline const Box pad { 386, 507, 332, 137 };
inline const Box padName { 318, 558, 64, 28 };
inline const Box hintLine { 316, 478, 428, 27 };
inline const Box scope { 12, 649, 288, 40 };
constexpr float kTraceLeft = 28.0f, kTraceCentre = 669.0f, kTraceScale = 19.0f;
inline const Box footer { 760, 650, 288, 36 };

// How far past its own box a part's pixels may reach: the edge's antialiasing, with room to spare.
constexpr int kMargin = 4;

// Every pixel a knob or matrix cell paints for its value or highlight lies in its cell.
inline Box cellReach (int index)
{
    return cell (index).expanded (kMargin);
}

// The X/Y dot, 12 pixels across and centred on the crosshair, hangs 6 pixels over the pad's edge.
inline const Box padReach = pad.expanded (6 + kMargin);
inline const Box hintReach = hintLine.expanded (kMargin);

// The trace stays on its plate up to full scale; a louder one reaches past it, and is unclipped:
// the reach of one whose slots lie between `low` and `high`, over `slots` slots.
inline Box traceReach (float low, float high, int slots)
{
    const auto bounds = juce::Rectangle<float>::leftTopRightBottom (kTraceLeft, kTraceCentre - kTraceScale * high,
                                                                    kTraceLeft + static_cast<float> (slots - 1), kTraceCentre - kTraceScale * low);
    return scope.expanded (kMargin).getUnion (bounds.getSmallestIntegerContainer().expanded (kMargin));
}

// Colours: the faceplate's own six, then the fixed ones of its plates and sockets.
namespace colour
{
inline const juce::Colour amber { 0xffefba68 };
inline const juce::Colour sand { 0xffd9c79d };
inline const juce::Colour ink { 0xff201f1b };
inline const juce::Colour cream { 0xfff8eed2 };
inline const juce::Colour parchment { 0xffe3d6ba };
inline const juce::Colour rule { 0xff75674d };
inline const juce::Colour display { 0xff171713 };
inline const juce::Colour section { 0xff45463e };
inline const juce::Colour cell { 0xff302f29 };
inline const juce::Colour cellRing { 0xffb49a6c };
inline const juce::Colour socket { 0xff15130f };
inline const juce::Colour negative { 0xffbcc9ae };
} // namespace colour
} // namespace layout
