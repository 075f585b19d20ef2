/*
 * Turns the --sound, --state and --set options into a stored choice of sound, state and parameter
 * values, and applies it to an instrument. The take functions check one argument at a time and
 * return an error line, or an empty string after storing the result; a refused argument stores
 * nothing. Nothing reaches an instrument until apply(), which makeInstrument() calls on a new one,
 * so the order of the three kinds on the command line does not matter. Much of the code serves the
 * error lines, which say what the user probably meant.
 */
#include "StateOptions.h"

#include "FileKind.h"
#include "Listings.h"
#include "NearMiss.h"

#include "processor/Parameters.h"

#include <cmath>
#include <sys/stat.h>

namespace
{
// Serves error messages: a name ending in .kvarn counts even if no such file exists, while another
// name counts only if the file's contents show a sound.
bool namesSoundFile (const juce::String& value)
{
    if (value.endsWithIgnoreCase (".kvarn"))
        return true;
    juce::String unreadable;
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (value);
    return file.existsAsFile() && kindOfFile (file.getFullPathName().toStdString(), unreadable) == FileKind::stateBlock;
}

// A number and the unit after it: "1000Hz", "1000 Hz", "-5ct", "50%"; the unit empty for none.
std::optional<std::pair<double, juce::String>> numberAndUnit (const juce::String& text)
{
    const auto t = text.trim();
    int end = 0;
    // Gathers the characters a number may hold and leaves it to parseNumber() to judge them. An
    // "e" belongs to the number only if a digit or sign follows: "1e3Hz" splits into 1000 and
    // "Hz", but "5e" into 5 and "e".
    while (end < t.length() && juce::String ("+-.0123456789eE").containsChar (t[end])
           && ! ((t[end] == 'e' || t[end] == 'E') && (end + 1 >= t.length() || ! juce::String ("+-0123456789").containsChar (t[end + 1]))))
        ++end;
    const auto number = parseNumber (t.substring (0, end));
    if (! number)
        return std::nullopt;
    return std::make_pair (*number, t.substring (end).trim());
}

// The number a faceplate text begins with and half a step of its last digit, the display's rounding.
std::pair<double, double> shownNumber (const juce::String& text)
{
    const auto number = text.initialSectionContainingOnly ("+-.0123456789");
    // "803 Hz" gives 803 and 0.5; "12.5 %" has one decimal and gives 12.5 and 0.05.
    const auto decimals = number.containsChar ('.') ? number.length() - number.indexOfChar ('.') - 1 : 0;
    return { number.getDoubleValue(), 0.5 * std::pow (10.0, -decimals) };
}
} // namespace

// The callbacks hold a pointer to this object, so it must stay in place for as long as the section
// is in use.
OptionSection StateOptions::options()
{
    // clang-format off
    return { "Sound:", {
        { "--sound", "N", "built-in sound to start from (default: the default sound): the number\n"
                          "the faceplate shows before its name, written as it writes it (01..08,\n"
                          "009..016), or its name as --list-sounds shows it, case, spaces and the\n"
                          "marks of \xc3\xa5, \xc3\xa4 and \xc3\xb6 aside (--sound 012, --sound Nattpass,\n"
                          "--sound \"K\xc3\xb6l / Gryning\", --sound kol/gryning). Any other number is\n"
                          "refused: 12 could mean the faceplate's 012 or the index 12 (013) that\n"
                          "earlier versions took. kvarn-render names on stderr the sound it plays",
          {}, {}, [this] (const juce::String& v) { return takeSound (v); } },
        { "--state", "FILE", "a KVARN sound file (.kvarn, as the standalone and --save-state save\n"
                             "it) to start from; applied after --sound",
          {}, {}, [this] (const juce::String& v) { return takeState (v); } },
        { "--set", "P=V", "set parameter P to V; repeatable; applied after --sound and --state.\n"
                          "P is rK (K = 0..95) or the parameter's English or Swedish name, as\n"
                          "--sound takes names (--set cutoff=395Hz, --set \"lfo a > pitch=-30%\",\n"
                          "--set slapp=0.2).\n"
                          "V is a value in the unit the faceplate shows, with or without a space\n"
                          "(1000Hz, \"1000 Hz\", 50%, 300ms, 7st, -5ct, 2x), set as the faceplate\n"
                          "would show it; or a plain number, the parameter's own value in its\n"
                          "range: 0..1 for the knobs, -1..1 for the matrix (0.5 on CUTOFF shows as\n"
                          "803 Hz). --list-parameters gives each range and unit",
          {}, {}, [this] (const juce::String& v) { return takeSet (v); } },
    }, {} };
    // clang-format on
}

// Tries the faceplate's exact number, then a plain number, which is explained but not accepted,
// then a name. A repeated option replaces the earlier choice.
juce::String StateOptions::takeSound (const juce::String& value)
{
    const auto fail = [&value] (const juce::String& why) { return "--sound " + shellWord (value) + ": " + why; };
    for (int i = 0; i < Reactor::kNumSounds; ++i)
        if (value.trim() == faceplateNumber (i))
        {
            sound = i;
            return {};
        }
    // A number written without the faceplate's zeros (leading zeros of another count are refused).
    const auto digits = value.trim();
    if (const auto n = parseInt (digits); n && digits.containsOnly ("0123456789") && (digits == "0" || ! digits.startsWith ("0")))
    {
        // Read as an index, n means sound n; read as a faceplate number, it means sound n - 1.
        // With 16 sounds, 12 fits both readings, 0 only the first and 16 only the second; 17 fits
        // neither and gets the general answer below.
        const bool asIndex = *n >= 0 && *n < Reactor::kNumSounds, asNumber = *n >= 1 && *n <= Reactor::kNumSounds;
        if (asIndex && asNumber)
            return fail ("could be the faceplate's " + soundTitle (*n - 1) + " or, counted from 0 as earlier versions did, "
                         + soundTitle (*n) + "; write " + faceplateNumber (*n - 1) + " or " + faceplateNumber (*n) + " as the faceplate does");
        if (asIndex)
            return fail ("the faceplate's numbers begin at 01; counted from 0 as earlier versions did, it is " + soundTitle (*n) + "; write "
                         + faceplateNumber (*n));
        if (asNumber)
            return fail ("the faceplate writes it " + faceplateNumber (*n - 1) + " (" + soundTitle (*n - 1) + "); write " + faceplateNumber (*n - 1));
    }
    else if (const auto named = soundNamed (value))
    {
        sound = *named;
        return {};
    }
    if (namesSoundFile (value))
        return "--sound takes a built-in sound; " + soundFileAnswer (value, "play");
    // A number gets no "did you mean", since nearness in spelling says nothing about which sound
    // was meant.
    return "--sound takes a built-in sound, 01..08 or 009..016 as the faceplate numbers them, or its name, not '" + value + "'"
         + didYouMean (parseInt (value) ? juce::StringArray() : soundNamesNear (value), " (--list-sounds shows them)");
}

// Checks from the cheapest test to the most exact, and stores the state and its file together once
// all have passed.
juce::String StateOptions::takeState (const juce::String& value)
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (value);
    if (! file.exists())
        return "no sound file '" + value + "'";
    const auto refuse = [&value] (const juce::String& why) { return "--state '" + value + "' " + why; };
    const auto path = file.getFullPathName().toStdString();
    struct stat st = {};
    // Devices are turned away before anything is read, as one like /dev/zero has no end.
    if (stat (path.c_str(), &st) == 0 && (S_ISCHR (st.st_mode) || S_ISBLK (st.st_mode)))
        return refuse ("is a device, not a KVARN sound file");
    // Left out for a pipe, whose first bytes could not be read a second time. If stat() failed,
    // the zeroed mode skips this step too.
    if (S_ISREG (st.st_mode))
    {
        // What another kind of file is, named by its first bytes before it is read whole.
        juce::String unreadable;
        const auto found = kindOfFile (path, unreadable);
        if (unreadable.isNotEmpty())
            return refuse ("cannot be read: " + unreadable);
        // A file of no known kind is let through, so that the check of its size and version can
        // give a more precise reason.
        if (found != FileKind::stateBlock && found != FileKind::other)
            return refuse ("is " + describe (found) + ", not a KVARN sound file");
    }
    juce::String error;
    const auto bytes = readInput (file, std::int64_t (1) << 16, error);
    if (! bytes)
        return refuse (error);
    const auto size = bytes->getSize();
    // fromBytes() below is reached only with bytes in which no fault was found.
    switch (StateBlock::faultOf (bytes->getData(), size))
    {
        case StateBlock::Fault::none: break;
        case StateBlock::Fault::size:
            return refuse ("is " + juce::String (size) + " bytes; a KVARN sound file is " + juce::String (StateBlock::kSize) + " (or "
                           + juce::String (StateBlock::kFirstSize) + " of the first version)");
        case StateBlock::Fault::version:
            return refuse ("has version " + juce::String (StateBlock::versionOf (bytes->getData())) + " in " + juce::String (size)
                           + " bytes, which are version " + juce::String (StateBlock::versionForSize (size)));
    }
    state = StateBlock::fromBytes (bytes->getData(), size);
    stateFile = file;
    return {};
}

// Accepts a value in one of two scales: without a unit it is the parameter's own, with a unit the
// faceplate's. Both end up in `sets` as the parameter's own value.
juce::String StateOptions::takeSet (const juce::String& value)
{
    // The name is everything before the last '=', so names with spaces and signs ("S & H > CUT") work.
    const auto name = value.upToLastOccurrenceOf ("=", false, false).trim();
    const auto text = value.fromLastOccurrenceOf ("=", false, false).trim();
    const auto given = numberAndUnit (text);
    // Without a "=", both halves are the whole text, so "5" would pass as a parameter named 5 with
    // the value 5 if its absence were not tested.
    if (! value.contains ("=") || name.isEmpty() || ! given)
        return "--set takes P=V (P is rK or a parameter's name, V its value), not '" + value + "'";
    // "r12" is an index, but a name that merely begins with r has no integer after it and is
    // looked up as a name.
    const auto byIndex = name.startsWithIgnoreCase ("r") ? parseInt (name.substring (1)) : std::nullopt;
    const auto named = byIndex ? std::vector<int> { *byIndex } : parametersNamed (name);
    // An index is taken as typed, so its range is checked here, before apply() uses it to reach
    // into the parameters.
    if (named.empty() || named.front() < 0 || named.front() >= gj::kNumParams)
        return "--set: no parameter '" + name + "'"
             + didYouMean (byIndex ? juce::StringArray() : parameterNamesNear (name), " (r0..r95 or a name from --list-parameters)");
    // Guessing among several matches could set the wrong parameter, so the user is asked for the
    // index.
    if (named.size() > 1)
        return "--set: '" + name + "' names more than one parameter; give it as rK";

    const int index = named.front();
    const auto [number, unit] = *given;
    const auto low = gj::rangeStart (index);
    const auto shownLow = valueText (index, low), shownHigh = valueText (index, 1.0f);
    const auto which = "--set: r" + juce::String (index) + " (" + label (index, true) + ")";
    if (unit.isEmpty())
    {
        // Every parameter's own range ends at 1; only the start differs, 0 for a knob and -1 for
        // the matrix.
        if (number < low || number > 1.0)
            return which + " takes its own value " + juce::String (low) + "..1, or " + shownLow + " to " + shownHigh + " in the faceplate's unit, not "
                 + text;
        sets.emplace_back (index, static_cast<float> (number));
        return {};
    }
    const auto own = faceplateUnit (index);
    // Units are compared, not converted: "1kHz" is refused where the faceplate's unit is Hz.
    if (! unit.equalsIgnoreCase (own))
        return which + " is shown in " + own + ", not " + unit;
    const auto [lowest, lowRounding] = shownNumber (shownLow);
    const auto [highest, highRounding] = shownNumber (shownHigh);
    // The limits are known here as rounded text, so half a step is allowed beyond them: an upper
    // end shown as 300 ms takes 300.4 but not 300.6.
    if (number < lowest - lowRounding || number > highest + highRounding)
        return which + " takes " + shownLow + " to " + shownHigh + ", not " + text;
    // The unit has been checked and is left off. Nine fixed decimals keep fine steps and write a
    // number such as 1e3 out in full.
    sets.emplace_back (index, valueFromText (index, juce::String (number, 9)));
    return {};
}

// Goes from the general to the particular, each step on top of the last: the sound, the saved
// state, then single values. Values go in as they were given, so the last one for a parameter
// holds.
void StateOptions::apply (Reactor& reactor) const
{
    if (sound)
        reactor.loadSound (*sound);
    if (state)
        reactor.setStateInformation (state->data(), static_cast<int> (state->size()));
    for (const auto& [index, value] : sets)
    {
        auto* parameter = reactor.params[static_cast<size_t> (index)];
        // The host's scale is 0..1, so the own value is converted first; in a linear range of
        // -1..1, 0.5 becomes 0.75.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
}

std::unique_ptr<Reactor> makeInstrument (const StateOptions& state)
{
    std::unique_ptr<juce::AudioProcessor> plugin (createPluginFilter());
    // Ownership passes from the general pointer to one of the type whose members apply() needs.
    std::unique_ptr<Reactor> reactor (dynamic_cast<Reactor*> (plugin.release()));
    state.apply (*reactor);
    return reactor;
}

// `verb` completes the sentence, so "play" gives "to play its sound"; the name goes through
// shellWord() because it is part of a command to type.
juce::String soundFileAnswer (const juce::String& given, const juce::String& verb)
{
    return "'" + given + "' is a KVARN sound file: to " + verb + " its sound, give it as --state " + shellWord (given);
}
