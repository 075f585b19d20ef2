#include "StateOptions.h"

#include "Listings.h"
#include "NearMiss.h"
#include "OutputFile.h"

#include <algorithm>
#include <cmath>
#include <iostream>

std::optional<int> parseInt (const juce::String& text)
{
    const auto t = text.trim();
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
    if (end != utf8.c_str() + utf8.size() || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

juce::String shellWord (const juce::String& text)
{
    if (text.isNotEmpty() && text.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-+/,:=@%"))
        return text;
    return "'" + text.replace ("'", "'\\''") + "'";
}

int failWith (const char* program, const juce::String& message)
{
    std::cerr << program << ": " << message.toStdString() << std::endl;
    return 2;
}

namespace
{
// Why a file cannot be a state block, or an empty string. The processor would ignore such a
// block without a word, and the render would then quietly use the default sound.
juce::String stateBlockProblem (const juce::File& file)
{
    const auto size = file.getSize();
    if (size != 392 && size != 400)
        return "is " + juce::String (size) + " bytes; a state block is 392 (version 1) or 400 (version 2)";

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return "cannot be read";
    const int version = in.readInt();
    const int expected = size == 392 ? 1 : 2;
    if (version != expected)
        return "has version " + juce::String (version) + " in a " + juce::String (size) + "-byte block, which needs version " + juce::String (expected);
    return {};
}
} // namespace

const juce::StringArray StateOptions::names { "--sound", "--state", "--set" };

juce::String StateOptions::take (const juce::String& option, const juce::String& value)
{
    if (option == "--sound")
    {
        const auto n = parseInt (value);
        const auto chosen = n ? n : soundNamed (value);
        if (! chosen || *chosen < 0 || *chosen >= Reactor::kNumSounds)
            return "--sound takes a built-in sound 0..15 or its name, not '" + value + "'"
                 + didYouMean (n ? juce::StringArray() : soundNamesNear (value), " (--list-sounds shows them)");
        sound = *chosen;
        return {};
    }
    if (option == "--state")
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        if (! file.existsAsFile())
            return "no state file '" + value + "'";
        if (const auto problem = stateBlockProblem (file); problem.isNotEmpty())
            return "state file '" + value + "' " + problem;
        stateFile = file;
        return {};
    }

    // The name is everything before the last '=', so names with spaces and signs ("S & H > CUT") work.
    const auto name = value.upToLastOccurrenceOf ("=", false, false).trim();
    const auto text = value.fromLastOccurrenceOf ("=", false, false);
    const auto number = parseNumber (text);
    const auto byIndex = name.startsWithIgnoreCase ("r") ? parseInt (name.substring (1)) : std::nullopt;
    const auto named = byIndex ? std::vector<int> { *byIndex } : parametersNamed (name);
    if (! value.contains ("=") || name.isEmpty() || ! number)
        return "--set takes P=V (P is rK or a parameter's name, V its value), not '" + value + "'";
    if (named.empty() || named.front() < 0 || named.front() >= gj::kNumParams)
        return "--set: no parameter '" + name + "' (r0..r95 or a name from --list-parameters)";
    if (named.size() > 1)
        return "--set: '" + name + "' names more than one parameter; give it as rK";
    const int index = named.front();
    if (*number < gj::rangeStart (index) || *number > 1.0)
        return "--set: r" + juce::String (index) + " (" + label (index, true) + ") takes its own value "
             + juce::String (gj::rangeStart (index)) + "..1, not " + text + " (the faceplate's units do not apply)";
    sets.emplace_back (index, static_cast<float> (*number));
    return {};
}

juce::String StateOptions::apply (Reactor& reactor) const
{
    if (sound)
        reactor.loadSound (*sound);

    if (stateFile)
    {
        juce::MemoryBlock block;
        if (! stateFile->loadFileAsData (block))
            return "cannot read state file '" + stateFile->getFullPathName() + "'";
        reactor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    }

    for (const auto& [index, value] : sets)
    {
        auto* parameter = reactor.params[static_cast<size_t> (index)];
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
    return {};
}

juce::String walkCommandLine (const juce::StringArray& args, StateOptions& state, const juce::StringArray& valued,
                              const juce::StringArray& switches, const OptionHandler& option,
                              juce::StringArray& positional, Request& request)
{
    // clang-format off
    const std::pair<const char*, Request> requests[] = {
        { "--help", Request::help }, { "-h", Request::help }, { "--version", Request::version },
        { "--list-sounds", Request::listSounds }, { "--list-parameters", Request::listParameters },
    };
    // clang-format on
    auto withValue = valued;
    withValue.addArray (StateOptions::names);

    for (int i = 0; i < args.size();)
    {
        const auto& argument = args[i++];
        if (argument == "--")
        {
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
        const auto name = joined ? argument.upToFirstOccurrenceOf ("=", false, false) : argument;
        const auto known = std::find_if (std::begin (requests), std::end (requests), [&] (const auto& r) { return name == r.first; });
        const bool takesValue = withValue.contains (name);
        if (! takesValue && ! switches.contains (name) && known == std::end (requests))
        {
            auto everyName = withValue;
            everyName.addArray (switches);
            for (const auto& r : requests)
                everyName.add (r.first);
            return "unknown option " + name + didYouMean (nearMisses (name, everyName), " (--help lists them)");
        }
        if (joined && ! takesValue)
            return name + " takes no value, not '" + argument.fromFirstOccurrenceOf ("=", false, false) + "'";
        if (known != std::end (requests))
        {
            if (request == Request::work)
                request = known->second;
            continue;
        }

        juce::String value;
        if (joined)
            value = argument.fromFirstOccurrenceOf ("=", false, false);
        else if (takesValue)
        {
            if (i >= args.size())
                return name + " needs a value";
            value = args[i++];
        }
        const auto error = StateOptions::names.contains (name) ? state.take (name, value) : option (name, value);
        if (error.isNotEmpty())
            return error;
    }
    return {};
}

juce::StringArray argumentsOf (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    return args;
}

juce::String helpText (const char* head, const char* own)
{
    // clang-format off
    return juce::String (head) + "\n"
         "Every option that takes a value also takes it as --option=VALUE.\n"
         "\n"
         "Sound:\n"
         + juce::String::fromUTF8 (
         "  --sound N          built-in sound to start from (default: the default sound): its index\n"
         "                     0..15, or its name as --list-sounds shows it, case, spaces and the\n"
         "                     marks of \xc3\xa5, \xc3\xa4 and \xc3\xb6 aside (--sound Nattpass, --sound \"K\xc3\xb6l / Gryning\",\n"
         "                     --sound kol/gryning); the index is not the number the faceplate\n"
         "                     shows before the name (sound 0 shows as 01, sound 8 as 009)\n") +
         "  --state FILE       a saved state block (392 or 400 bytes) to load\n"
         "  --set P=V          set parameter P to V; repeatable; applied after --sound and --state.\n"
         "                     P is rK (K = 0..95) or the parameter's English or Swedish name, as\n"
         "                     --sound takes names (--set cutoff=0.5, --set \"lfo a > pitch=-0.3\",\n"
         "                     --set slapp=0.2).\n"
         "                     V is the parameter's own value in its range: 0..1 for the knobs, -1..1\n"
         "                     for the matrix; not the number the faceplate shows (0.5 is "
         + valueText (gj::kCutoff, 0.5f) + " on\n"
         "                     CUTOFF); --list-parameters gives each range and unit\n"
         "\n"
         + own + "\n"
         "Information:\n"
         "  --list-sounds      list the 16 built-in sounds: index, the number the faceplate shows,\n"
         "                     name and bank\n"
         "  --list-parameters  list the 96 parameters: index, id, English and Swedish names, range,\n"
         "                     default and the unit the faceplate shows\n"
         "  -h, --help         show this help\n"
         "  --version          show the version\n"
         "\n"
         "Exit status:\n"
         "  0 on success; 2 on bad input, a refused output or a failed write (with one line on\n"
         "  stderr); 128 + N when stopped by signal N (SIGINT, SIGTERM, SIGHUP), with no file left\n"
         "  behind.\n";
    // clang-format on
}

std::optional<int> answer (Request request, const char* program, const juce::String& help)
{
    switch (request)
    {
        case Request::work: return std::nullopt;
        case Request::help: std::cout << help; break;
        case Request::version: std::cout << program << " " << KVARN_VERSION << "\n"; break;
        case Request::listSounds: std::cout << soundListing(); break;
        case Request::listParameters: std::cout << parameterListing(); break;
    }
    std::cout << std::flush;
    return 0;
}

std::optional<int> usageWhenEmpty (const juce::StringArray& args, const char* program, const juce::String& help)
{
    if (! args.isEmpty())
        return std::nullopt;
    std::cerr << help.upToFirstOccurrenceOf ("\n", false, false) << "\n"
              << "Try '" << program << " --help' for more.\n";
    return 2;
}

std::optional<int> startProgram (int argc, char** argv, const char* program, const juce::String& help,
                                 const CommandLineParser& parse)
{
    openStandardStreams();
    removeTemporaryOnInterrupt();
    const auto args = argumentsOf (argc, argv);
    if (const auto code = usageWhenEmpty (args, program, help))
        return code;
    Request request = Request::work;
    if (const auto error = parse (args, request); error.isNotEmpty())
        return failWith (program, error);
    return answer (request, program, help);
}

std::unique_ptr<Reactor> makeInstrument (const StateOptions& state, juce::String& error)
{
    std::unique_ptr<juce::AudioProcessor> plugin (createPluginFilter());
    std::unique_ptr<Reactor> reactor (dynamic_cast<Reactor*> (plugin.release()));
    error = state.apply (*reactor);
    return reactor;
}
