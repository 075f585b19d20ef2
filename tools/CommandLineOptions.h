#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <vector>

// The command-line machinery the programs share. Each program describes its options once, in a
// table of sections; the command line is parsed, --help written (and from it the manual page, by
// help2man) and "did you mean" answered from that table alone.

// What a number option takes: its bounds, whether only whole numbers, and the words that name it
// in an error ("1..8192 samples" in "--block takes 1..8192 samples, not '0'").
struct Range
{
    double low, high;
    bool whole;
    const char* takes;
};

// One option: a row of the table.
struct Option
{
    const char* name;  // "--rate"
    const char* value; // what the help calls its value ("HZ"); nullptr for a switch
    const char* help;  // its help; the lines after the first are set under it
    std::optional<Range> range = {};
    std::function<void (double)> number = {};                    // with a range: gets the value checked against it
    std::function<juce::String (const juce::String&)> text = {}; // otherwise: gets the value ("" for a switch), returns the error
    const char* alias = nullptr;                                 // a second spelling ("-h")
};

// A part of the help: a heading, its options, and a paragraph after them.
struct OptionSection
{
    juce::String heading;
    std::vector<Option> options;
    juce::String after;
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

// A program's command line: its name, the help's head (usage and description), and its option
// sections in the order the help shows them (the shared sound and information sections included).
struct CommandLine
{
    const char* program;
    const char* head;
    std::vector<OptionSection> sections;

    // Walks the arguments: each option to its row (its value the argument after it, or what
    // follows "=" in "--name=value"), everything after "--" and every argument not beginning with
    // "-" (and "-" itself) to `positional`. An unknown option is named with the options it comes
    // close to. Returns the first error.
    juce::String parse (const juce::StringArray& args, juce::StringArray& positional) const;

    // The whole --help: the head, the sections, the exit status.
    juce::String help() const;
};

// The information options every program has; `request` gets the first one given.
OptionSection informationOptions (Request& request);

// How every program starts: standard input, output and error open, interrupts armed to remove a
// half-written output, the command line read by `parse` (which gets the arguments), and usage,
// --help, --version and the listings answered. Returns the exit code when the program is done
// before its own work, nothing when the work is to be done.
std::optional<int> startProgram (int argc, char** argv, const CommandLine& line, const Request& request,
                                 const std::function<juce::String (const juce::StringArray& args)>& parse);

// A whole number in text, or nothing when the text is not exactly one.
std::optional<int> parseInt (const juce::String& text);

// A finite decimal number in text, or nothing.
std::optional<double> parseNumber (const juce::String& text);

// The text as one word of a shell's command line: as it is when it holds nothing the shell reads
// specially, else in single quotes.
juce::String shellWord (const juce::String& text);

// Writes "<program>: message" to stderr and returns exit code 2.
int failWith (const char* program, const juce::String& message);
