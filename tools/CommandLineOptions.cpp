/*
 * Turns argument lists into calls on the callbacks held in an option table, and prints that table
 * back as help text. startProgram runs the sequence: streams and interrupts first, then the
 * caller's parse function, then either an answer printed here or a return that lets the program do
 * its work. Errors travel as strings, where an empty one means success, until failWith prints them
 * and turns them into exit code 2. The Request object links the two halves: option callbacks write
 * it during parsing and startProgram reads it afterwards, so both must refer to the same object.
 */
#include "CommandLineOptions.h"

#include "Listings.h"
#include "NearMiss.h"
#include "OutputFile.h"

#include <cmath>
#include <iostream>

namespace
{
constexpr int kHelpColumn = 21; // where each option's help begins

// "--rate HZ" or "-h, --help": the option as the help's left column spells it.
juce::String spelt (const Option& o)
{
    return juce::String (o.alias != nullptr ? juce::String (o.alias) + ", " : "") + o.name + (o.value != nullptr ? juce::String (" ") + o.value : "");
}

// The match is exact, so abbreviated names are not found. The pointer leads into the table and
// holds only while `line` and its sections stay unchanged.
const Option* find (const CommandLine& line, const juce::String& name)
{
    for (const auto& section : line.sections)
        for (const auto& o : section.options)
            if (name == o.name || (o.alias != nullptr && name == o.alias))
                return &o;
    return nullptr;
}

// Hands the value to the row's callback and returns the error, or an empty string. A row with a
// range must set `number`, and one without must set `text`, since calling an empty std::function
// throws.
juce::String take (const Option& o, const juce::String& value)
{
    if (! o.range)
        return o.text (value);
    const auto& r = *o.range;
    // Text that isn't a number becomes an empty optional, so it gets the same message as a number
    // out of bounds. A whole range refuses "1.5" here, because parseInt takes no point.
    const auto number = r.whole ? parseInt (value).has_value() ? std::optional<double> (*parseInt (value)) : std::nullopt : parseNumber (value);
    if (! number || *number < r.low || *number > r.high)
        return juce::String (o.name) + " takes " + r.takes + ", not '" + value + "'";
    o.number (*number);
    return {};
}
} // namespace

// Callbacks run as their options are met, so when an error is returned, the options and
// positionals before it have already taken effect.
juce::String CommandLine::parse (const juce::StringArray& args, juce::StringArray& positional) const
{
    for (int i = 0; i < args.size();)
    {
        const auto& argument = args[i++];
        if (argument == "--")
        {
            // Past "--" even "--rate" is positional, which lets a file name begin with a dash.
            for (; i < args.size(); ++i)
                positional.add (args[i]);
            break;
        }
        if (! argument.startsWith ("-") || argument == "-")
        {
            positional.add (argument);
            continue;
        }

        // "--name=value" is "--name value".
        const bool joined = argument.startsWith ("--") && argument.containsChar ('=');
        // Cut at the first "=", so "--name=a=b" gives the value "a=b".
        const auto name = joined ? argument.upToFirstOccurrenceOf ("=", false, false) : argument;
        const auto* option = find (*this, name);
        if (option == nullptr)
        {
            // The program's own options first, then the shared ones, as a reader meets them.
            juce::StringArray own, shared;
            for (size_t s = 0; s < sections.size(); ++s)
                for (const auto& o : sections[s].options)
                {
                    // Relies on the table's order: the first and last sections count as shared,
                    // those between as the program's own.
                    auto& names = s == 0 || s + 1 == sections.size() ? shared : own;
                    names.add (o.name);
                    if (o.alias != nullptr)
                        names.add (o.alias);
                }
            own.addArray (shared);
            return "unknown option " + name + didYouMean (nearMisses (name, own), " (--help lists them)");
        }
        const bool takesValue = option->value != nullptr;
        if (joined && ! takesValue)
            return name + " takes no value, not '" + argument.fromFirstOccurrenceOf ("=", false, false) + "'";

        juce::String value;
        if (joined)
            value = argument.fromFirstOccurrenceOf ("=", false, false);
        else if (takesValue)
        {
            if (i >= args.size())
                return name + " needs a value";
            // The next argument is taken whatever it looks like, so a negative number such as "-5"
            // works, and "--help" here would be a value too.
            value = args[i++];
        }
        if (const auto error = take (*option, value); error.isNotEmpty())
            return error;
    }
    return {};
}

juce::String CommandLine::help() const
{
    juce::String text;
    text << head << "\n"
         << "Every option that takes a value also takes it as --option=VALUE.\n";
    for (const auto& section : sections)
    {
        text << "\n"
             << section.heading << "\n";
        for (const auto& o : section.options)
        {
            const auto lines = juce::StringArray::fromLines (juce::String::fromUTF8 (o.help));
            // Two columns of padding are kept apart from the spelling, so a long one still stands
            // clear of its help. "  --list-parameters" is 19 wide and just fits; anything longer
            // pushes its first help line to the right.
            text << ("  " + spelt (o)).paddedRight (' ', kHelpColumn - 2) << "  " << lines[0] << "\n";
            for (int i = 1; i < lines.size(); ++i)
                text << juce::String().paddedRight (' ', kHelpColumn) << lines[i] << "\n";
        }
        if (section.after.isNotEmpty())
            text << "\n"
                 << section.after;
    }
    text << "\n"
            "Exit status:\n"
            "  0 on success; 2 on bad input, a refused output or a failed write (with one line on\n"
            "  stderr); 128 + N when stopped by signal N (SIGINT, SIGTERM, SIGHUP), with no file left\n"
            "  behind.\n";
    return text;
}

// The callbacks keep a reference to `request`, so it must outlive the returned section.
OptionSection informationOptions (Request& request)
{
    // clang-format off
    const auto asks = [&request] (Request r)
    {
        return [&request, r] (const juce::String&) -> juce::String
        {
            // Only the first request counts: "--version --help" shows the version. Parsing goes on
            // regardless, so a bad option after it is still an error.
            if (request == Request::work)
                request = r;
            return {};
        };
    };
    return { "Information:", {
        { "--list-sounds", nullptr, "list the 16 built-in sounds: index, the number the faceplate shows,\n"
                                    "name and bank", {}, {}, asks (Request::listSounds) },
        { "--list-parameters", nullptr, "list the 96 parameters: index, id, English and Swedish names, range,\n"
                                        "default and the unit the faceplate shows", {}, {}, asks (Request::listParameters) },
        { "--help", nullptr, "show this help", {}, {}, asks (Request::help), "-h" },
        { "--version", nullptr, "show the version", {}, {}, asks (Request::version) },
    }, {} };
    // clang-format on
}

std::optional<int> startProgram (int argc, char** argv, const CommandLine& line, const Request& request,
                                 const std::function<juce::String (const juce::StringArray& args)>& parse)
{
    // First of all, so that nothing opened later takes the number of a closed standard stream.
    openStandardStreams();
    removeTemporaryOnInterrupt();
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    const auto help = line.help();
    if (args.isEmpty())
    {
        std::cerr << help.upToFirstOccurrenceOf ("\n", false, false) << "\n"
                  << "Try '" << line.program << " --help' for more.\n";
        return 2;
    }
    // Errors come before any answer: "--help" followed by an unknown option exits with 2 and
    // prints no help.
    if (const auto error = parse (args); error.isNotEmpty())
        return failWith (line.program, error);

    switch (request)
    {
        case Request::work: return std::nullopt;
        case Request::help: std::cout << help; break;
        case Request::version: std::cout << line.program << " " << KVARN_VERSION << "\n"; break;
        case Request::listSounds: std::cout << soundListing(); break;
        case Request::listParameters: std::cout << parameterListing(); break;
    }
    std::cout << std::flush;
    return 0;
}

std::optional<int> parseInt (const juce::String& text)
{
    const auto t = text.trim();
    // At most nine characters, sign included, keeps the value within an int (999999999 at most). A
    // dash after the first position is refused, as in "1-2" or "--5".
    if (t.isEmpty() || t.length() > 9 || ! t.containsOnly ("-0123456789") || t.lastIndexOfChar ('-') > 0)
        return std::nullopt;
    if (t == "-")
        return std::nullopt;
    return t.getIntValue();
}

std::optional<double> parseNumber (const juce::String& text)
{
    const auto t = text.trim();
    if (t.isEmpty() || ! t.containsOnly ("+-.0123456789eE"))
        return std::nullopt;
    const auto utf8 = t.toStdString();
    char* end = nullptr;
    const double value = std::strtod (utf8.c_str(), &end);
    // strtod stops at the first character it can't use, so "1.5-2" ends early and is refused;
    // "1e999" overflows to infinity and is refused too.
    if (end != utf8.c_str() + utf8.size() || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

juce::String shellWord (const juce::String& text)
{
    if (text.isNotEmpty() && text.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-+/,:=@%"))
        return text;
    // A single quote can't stand inside single quotes, so it closes them, adds an escaped quote
    // and reopens: it's becomes 'it'\''s'. Empty text becomes '', which keeps it a word.
    return "'" + text.replace ("'", "'\\''") + "'";
}

int failWith (const char* program, const juce::String& message)
{
    std::cerr << program << ": " << message.toStdString() << std::endl;
    return 2;
}
