#pragma once

#include "processor/Reactor.h"

#include <optional>
#include <vector>

// The options that set up an instrument's sound, shared by the command-line programs:
//   --sound N      built-in sound 0..15
//   --state FILE   a saved state block, loaded with setStateInformation
//   --set rK=V     parameter K (0..95) to real value V, repeatable, applied last
struct StateOptions
{
    std::optional<int> sound;
    std::optional<juce::File> stateFile;
    std::vector<std::pair<int, float>> sets;

    // Takes the option at args[i] (and its value) if it is one of the above, advancing i past
    // what it used. Returns false when args[i] is no state option. Sets error on a bad value.
    bool parse (const juce::StringArray& args, int& i, juce::String& error);

    // Applies sound, then state, then the --set values, through the processor's own interfaces.
    // Returns an error message, or an empty string.
    juce::String apply (Reactor& reactor) const;
};

// A whole number in text, or nothing when the text is not exactly one.
std::optional<int> parseInt (const juce::String& text);

// A finite decimal number in text, or nothing.
std::optional<double> parseNumber (const juce::String& text);

// Writes "<program>: message" to stderr and returns exit code 2.
int failWith (const char* program, const juce::String& message);
