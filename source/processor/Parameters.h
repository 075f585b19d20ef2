#pragma once

#include "engine/Params.h"

#include <juce_core/juce_core.h>

namespace gj
{
// Names as UTF-8 tables; the Swedish ones bear the plain names, the English ones the suffix En.
extern const char* const namesEn[kNumKnobs];
extern const char* const names[kNumKnobs];
extern const char* const sources[kNumSources];
extern const char* const targetsEn[kNumTargets];
extern const char* const targets[kNumTargets];

// The default block: what a new processor starts with, and built-in sound 0.
const ParamValues& defaults();

// Lowest value of a parameter's range: 0 for the knobs, -1 for the matrix depths. The top is 1.
constexpr float rangeStart (int index) { return index < kMatrix ? 0.0f : -1.0f; }
} // namespace gj

// Display name of parameter 0..95, in English or Swedish ("LFO A > PITCH" / "LFO A > TON").
juce::String label (int index, bool english);

// The text the faceplate shows for parameter `index` at real value v ("395 Hz", "-12 st", "56%").
juce::String valueText (int index, float v);

// The inverse, as a host's type-in field wants it: the number with or without its unit ("395 Hz",
// "395", "-56 %", "+56"), the matrix depths as signed percent, held to the parameter's range.
// INTERVAL and LFO B land on the step the engine plays; text without a number reads as 0.
float valueFromText (int index, const juce::String& text);
