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

// A built-in sound as the faceplate shows it, one space after its number: "03 Magnetf\xc3\xa4lt", "012 K\xc3\xb6l / Eld".
juce::String soundTitle (int index);

// The number the faceplate shows before a built-in sound's name: "01".."08", "009".."016".
juce::String faceplateNumber (int index);

// The names of the built-in sounds that come close to `name`, for a "did you mean".
juce::StringArray soundNamesNear (const juce::String& name);

// The English and Swedish names of the parameters that come close to `name`, for a "did you mean".
juce::StringArray parameterNamesNear (const juce::String& name);

// The unit of parameter `index` as the faceplate shows it ("Hz", "%"): its value text after the number.
juce::String faceplateUnit (int index);
