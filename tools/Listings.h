#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The built-in sounds, one a line: index, name, and the bank in English and Swedish.
juce::String soundListing();

// The parameters, one a line: index, id, English and Swedish names, range, default (with what the
// faceplate shows for it) and the unit the faceplate shows.
juce::String parameterListing();

// The indices of the parameters called `name` in English or Swedish, case and spaces aside.
std::vector<int> parametersNamed (const juce::String& name);

// The unit of parameter `index` as the faceplate shows it ("Hz", "%"): its value text after the number.
juce::String faceplateUnit (int index);
