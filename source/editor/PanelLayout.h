#pragma once

#include <juce_graphics/juce_graphics.h>

// Where the faceplate's parts sit in the 1060 x 690 design space (x, y, width, height, origin at
// the top left) and the colours they wear. Painting, the mouse, the preset menu, the window and
// the repaints all take them from here.
namespace layout
{
using Box = juce::Rectangle<int>;

constexpr int kWidth = 1060;
constexpr int kHeight = 690;

inline const Box plate { 0, 0, kWidth, kHeight };
inline const Box language { 231, 12, 72, 30 };
inline const Box swedishHalf { 233, 14, 34, 26 };
inline const Box englishHalf { 267, 14, 34, 26 };

// The header: the preset display with its arrows, MUTATE and RESET. The press areas share the
// display's band; the display's own press area takes the middle between the arrows.
inline const Box presetPlate { 310, 15, 440, 40 };
inline const Box previousPress { 310, 15, 45, 40 };
inline const Box presetPress { 355, 15, 350, 40 }; // also where the preset menu hangs from
inline const Box nextPress { 705, 15, 45, 40 };
inline const Box mutateButton { 770, 15, 131, 40 };
inline const Box resetButton { 913, 15, 133, 40 };

inline const Box pad { 386, 507, 332, 137 };
inline const Box hintLine { 316, 478, 428, 27 };
inline const Box scope { 12, 649, 288, 40 };

// Colours, ARGB: the six the panel holds, then the fixed ones of its plates and sockets.
namespace colour
{
constexpr juce::uint32 amber = 0xffefba68;
constexpr juce::uint32 sand = 0xffd9c79d;
constexpr juce::uint32 ink = 0xff201f1b;
constexpr juce::uint32 cream = 0xfff8eed2;
constexpr juce::uint32 parchment = 0xffe3d6ba;
constexpr juce::uint32 rule = 0xff75674d;
constexpr juce::uint32 display = 0xff171713;
constexpr juce::uint32 section = 0xff45463e;
constexpr juce::uint32 cell = 0xff302f29;
constexpr juce::uint32 cellRing = 0xffb49a6c;
constexpr juce::uint32 socket = 0xff15130f;
constexpr juce::uint32 negative = 0xffbcc9ae;
} // namespace colour
} // namespace layout
