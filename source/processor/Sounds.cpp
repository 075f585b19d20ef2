#include "processor/Sounds.h"

#include "processor/Parameters.h"

// Placeholder until the sound library lands.
namespace gj
{
const char* const presets[8] = { "01   Nattpass", "02", "03", "04", "05", "06", "07", "08" };
const char* const family = "K\xc3\xb6l";
const char* const colourName[8] = { "", "", "", "", "", "", "", "" };

Block patch (int) { return defaults(); }
Block sound (int) { return defaults(); }
} // namespace gj

juce::String presetName (int i) { return juce::String (i); }
