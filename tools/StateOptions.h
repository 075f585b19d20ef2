#pragma once

#include "CommandLineOptions.h"

#include "processor/Reactor.h"
#include "processor/StateBlock.h"

#include <memory>
#include <optional>
#include <vector>

// The options that set up an instrument's sound, shared by the command-line programs: a built-in
// sound by the faceplate's number or its name, a KVARN sound file, and parameter values in the
// faceplate's units or as their own values.
struct StateOptions
{
    std::optional<int> sound;
    std::optional<StateBlock> state;     // the sound file's block, read whole when it was named
    std::optional<juce::File> stateFile; // and the file, which no output may overwrite
    std::vector<std::pair<int, float>> sets;

    // The "Sound:" section of the help, its rows bound to this.
    OptionSection options();

    // Applies sound, then state, then the --set values, through the processor's own interfaces.
    void apply (Reactor& reactor) const;

    juce::String takeSound (const juce::String& value);
    juce::String takeState (const juce::String& value);
    juce::String takeSet (const juce::String& value);
};

// A new instrument, made as a host makes it, with the state options applied.
std::unique_ptr<Reactor> makeInstrument (const StateOptions& state);

// The words for a KVARN sound file given where another kind of file belongs: "'x.kvarn' is a
// KVARN sound file: to play its sound, give it as --state 'x.kvarn'". Nothing for another file.
juce::String soundFileAnswer (const juce::String& given, const juce::String& verb);
