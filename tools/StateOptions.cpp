#include "StateOptions.h"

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

bool StateOptions::parse (const juce::StringArray& args, int& i, juce::String& error)
{
    const auto& option = args[i];
    if (option != "--sound" && option != "--state" && option != "--set")
        return false;

    if (i + 1 >= args.size())
    {
        error = option + " needs a value";
        return true;
    }
    const auto value = args[++i];
    ++i;

    if (option == "--sound")
    {
        const auto n = parseInt (value);
        if (! n || *n < 0 || *n >= Reactor::kNumSounds)
            error = "--sound takes a built-in sound 0..15, not '" + value + "'";
        else
            sound = *n;
    }
    else if (option == "--state")
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        if (! file.existsAsFile())
            error = "no state file '" + value + "'";
        else if (const auto problem = stateBlockProblem (file); problem.isNotEmpty())
            error = "state file '" + value + "' " + problem;
        else
            stateFile = file;
    }
    else
    {
        const auto index = parseInt (value.fromFirstOccurrenceOf ("r", false, false).upToFirstOccurrenceOf ("=", false, false));
        const auto number = parseNumber (value.fromFirstOccurrenceOf ("=", false, false));
        if (! value.startsWith ("r") || ! value.contains ("=") || ! index || ! number)
            error = "--set takes rK=V, not '" + value + "'";
        else if (*index < 0 || *index >= gj::kNumParams)
            error = "--set: no parameter r" + juce::String (*index) + " (0..95)";
        else if (*number < gj::rangeStart (*index) || *number > 1.0)
            error = "--set: r" + juce::String (*index) + " takes " + juce::String (gj::rangeStart (*index)) + "..1, not " + value.fromFirstOccurrenceOf ("=", false, false);
        else
            sets.emplace_back (*index, static_cast<float> (*number));
    }
    return true;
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

juce::String walkCommandLine (const juce::StringArray& args, StateOptions& state, const juce::StringArray& switches,
                              const OptionHandler& option, juce::StringArray& positional)
{
    for (int i = 0; i < args.size();)
    {
        juce::String error;
        if (state.parse (args, i, error))
        {
            if (error.isNotEmpty())
                return error;
            continue;
        }

        const auto& name = args[i];
        juce::String value;
        if (! name.startsWith ("--"))
        {
            positional.add (name);
            ++i;
            continue;
        }
        if (switches.contains (name))
            ++i;
        else if (i + 1 >= args.size())
            return name + " needs a value";
        else
        {
            value = args[i + 1];
            i += 2;
        }

        if (error = option (name, value); error.isNotEmpty())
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

std::optional<int> usageRequested (const juce::StringArray& args, const char* usage)
{
    if (! args.isEmpty() && ! args.contains ("--help") && ! args.contains ("-h"))
        return std::nullopt;
    std::cout << usage;
    return args.isEmpty() ? 2 : 0;
}

std::unique_ptr<Reactor> makeInstrument (const StateOptions& state, juce::String& error)
{
    std::unique_ptr<juce::AudioProcessor> plugin (createPluginFilter());
    std::unique_ptr<Reactor> reactor (dynamic_cast<Reactor*> (plugin.release()));
    error = state.apply (*reactor);
    return reactor;
}
