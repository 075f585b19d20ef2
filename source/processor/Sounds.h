#pragma once

#include "engine/Params.h"

#include <juce_core/juce_core.h>

namespace gj
{
extern const char* const presets[8];    // names of the factory patches, UTF-8
extern const char* const family;        // family word of the generated bank
extern const char* const colourName[8]; // colour words of the generated sounds 8..15

// Factory patch t (1..7) written over the default block; any other t gives the default block.
ParamValues patch (int t);

// Built-in sound 0..15: the factory patches, then the bank computed from patch 5. Any other i
// gives the default block.
ParamValues sound (int i);
} // namespace gj

// Display name of built-in sound 0..15 ("06   Djupström", "010   Köl / Rost"); empty for any other i.
juce::String presetName (int i);
