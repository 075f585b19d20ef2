#include "editor/Tele.h"

// Placeholder until the drawing primitives land.
namespace tele
{
void chassis (juce::Graphics&, int, int) {}
void metal (juce::Graphics&, juce::Rectangle<float>, juce::Colour, float) {}
void plaque (juce::Graphics&, juce::Rectangle<float>, juce::String) {}
void dial (juce::Graphics&, float, float, float, float, float, float, juce::Colour) {}
void screw (juce::Graphics&, float, float, float) {}
} // namespace tele
