#include "editor/Panel.h"

// Placeholder until the faceplate painting lands.
void Panel::paint (juce::Graphics& g)
{
    g.fillAll (ink);
}

juce::String Panel::value (int, float v)
{
    return juce::String (v);
}
