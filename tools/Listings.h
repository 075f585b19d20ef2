#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

// The built-in sounds under a heading, one a line: index, the number the faceplate shows, name, and
// the bank in English and Swedish.
juce::String soundListing();

// The parameters, one a line: index, id, English and Swedish names, range, default (with what the
// faceplate shows for it) and the unit the faceplate shows.
juce::String parameterListing();

// The indices of the parameters called `name` in English or Swedish, case, spaces and the marks of
// Å, Ä and Ö aside.
std::vector<int> parametersNamed (const juce::String& name);

// The built-in sound called `name` ("Nattpass", "köl/gryning", also "01 Nattpass" as the faceplate
// shows it), compared as parametersNamed compares.
std::optional<int> soundNamed (const juce::String& name);

// The names of the built-in sounds that come close to `name`, for a "did you mean".
juce::StringArray soundNamesNear (const juce::String& name);

// The unit of parameter `index` as the faceplate shows it ("Hz", "%"): its value text after the number.
juce::String faceplateUnit (int index);
