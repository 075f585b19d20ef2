#pragma once

#include "processor/Reactor.h"

#include <functional>
#include <memory>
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

// Walks a command line: the state options go to `state`, the names in `switches` (options without
// a value) and every other "--name value" pair go to `option` (value empty for a switch), anything
// else is positional. Returns the first error, from `state`, from `option` or of a missing value.
using OptionHandler = std::function<juce::String (const juce::String& name, const juce::String& value)>;
juce::String walkCommandLine (const juce::StringArray& args, StateOptions& state, const juce::StringArray& switches,
                              const OptionHandler& option, juce::StringArray& positional);

// The program's arguments as text.
juce::StringArray argumentsOf (int argc, char** argv);

// Prints the usage when there are no arguments (exit code 2) or --help / -h (exit code 0).
std::optional<int> usageRequested (const juce::StringArray& args, const char* usage);

// A new instrument, made as a host makes it, with the state options applied; or an error.
std::unique_ptr<Reactor> makeInstrument (const StateOptions& state, juce::String& error);

// A whole number in text, or nothing when the text is not exactly one.
std::optional<int> parseInt (const juce::String& text);

// A finite decimal number in text, or nothing.
std::optional<double> parseNumber (const juce::String& text);

// Writes "<program>: message" to stderr and returns exit code 2.
int failWith (const char* program, const juce::String& message);
