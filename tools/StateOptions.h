#pragma once

#include "processor/Reactor.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The options that set up an instrument's sound, shared by the command-line programs:
//   --sound N      built-in sound 0..15, or its name as --list-sounds shows it
//   --state FILE   a saved state block, loaded with setStateInformation
//   --set P=V      parameter P (rK with K 0..95, or its English or Swedish name) to V, its own value
//                  in its range (0..1, matrix -1..1); repeatable, applied last
struct StateOptions
{
    static const juce::StringArray names; // "--sound", "--state", "--set"

    std::optional<int> sound;
    std::optional<juce::File> stateFile;
    std::vector<std::pair<int, float>> sets;

    // Takes the value of one of the options above. Returns the error, or an empty string.
    juce::String take (const juce::String& option, const juce::String& value);

    // Applies sound, then state, then the --set values, through the processor's own interfaces.
    // Returns an error message, or an empty string.
    juce::String apply (Reactor& reactor) const;
};

// What a command line asks for besides the program's own work.
enum class Request
{
    work,
    help,
    version,
    listSounds,
    listParameters
};

// Walks a command line: the state options go to `state`; the names in `valued` (each with a
// value, the argument after it or what follows "=" in "--name=value") and in `switches` (empty
// value) go to `option`; --help, -h, --version, --list-sounds and --list-parameters set `request`
// (the first one given counts); anything else that begins with "-" is an unknown option, named with
// the options it comes close to, except "-" itself; everything after "--" and every other argument
// is positional. Returns the first error.
using OptionHandler = std::function<juce::String (const juce::String& name, const juce::String& value)>;
juce::String walkCommandLine (const juce::StringArray& args, StateOptions& state, const juce::StringArray& valued,
                              const juce::StringArray& switches, const OptionHandler& option,
                              juce::StringArray& positional, Request& request);

// The program's arguments as text.
juce::StringArray argumentsOf (int argc, char** argv);

// A program's --help: its usage and description (`head`), the sound options, its own sections
// (`own`), then the information options and the exit status, which all the programs share.
juce::String helpText (const char* head, const char* own);

// Answers a request other than work on standard output, returning exit code 0: the help text,
// "<program> <version>", or one of the listings. Nothing for Request::work.
std::optional<int> answer (Request request, const char* program, const juce::String& help);

// Without arguments: the help text's first line and a hint to --help on stderr, exit code 2.
std::optional<int> usageWhenEmpty (const juce::StringArray& args, const char* program, const juce::String& help);

// How every program starts: interrupts armed to remove a half-written output, the command line read
// by `parse`, and usage, --help, --version and the listings answered. Returns the exit code when
// the program is done before its own work, nothing when the work is to be done.
using CommandLineParser = std::function<juce::String (const juce::StringArray& args, Request& request)>;
std::optional<int> startProgram (int argc, char** argv, const char* program, const juce::String& help,
                                 const CommandLineParser& parse);

// A new instrument, made as a host makes it, with the state options applied; or an error.
std::unique_ptr<Reactor> makeInstrument (const StateOptions& state, juce::String& error);

// A whole number in text, or nothing when the text is not exactly one.
std::optional<int> parseInt (const juce::String& text);

// A finite decimal number in text, or nothing.
std::optional<double> parseNumber (const juce::String& text);

// The text as one word of a shell's command line: as it is when it holds nothing the shell reads
// specially, else in single quotes.
juce::String shellWord (const juce::String& text);

// Writes "<program>: message" to stderr and returns exit code 2.
int failWith (const char* program, const juce::String& message);
