#include "Listings.h"

#include "NearMiss.h"

#include "processor/Parameters.h"
#include "processor/Reactor.h"
#include "processor/Sounds.h"

namespace
{
juce::String column (const juce::String& text, int width) { return text.paddedRight (' ', width) + "  "; }

// The form names are compared in: without spaces, in lower case, and with the Swedish letters as
// the plain ones they are typed as on a keyboard without them ("Köl" as "kol"). The letters are
// folded by hand, since the C library's case mapping leaves them alone outside a UTF-8 locale.
juce::String plain (const juce::String& text)
{
    // clang-format off
    static const std::pair<const char*, const char*> letters[] = {
        { "\xc3\x85", "a" }, { "\xc3\xa5", "a" }, { "\xc3\x84", "a" }, { "\xc3\xa4", "a" }, { "\xc3\x96", "o" }, { "\xc3\xb6", "o" },
    };
    // clang-format on
    auto folded = text.removeCharacters (" \t");
    for (const auto& [swedish, plainLetter] : letters)
        folded = folded.replace (juce::String::fromUTF8 (swedish), plainLetter);
    return folded.toLowerCase();
}

// A built-in sound's name and the number the faceplate shows before it ("06", "Djupström").
juce::String soundNumber (int i) { return presetName (i).upToFirstOccurrenceOf (" ", false, false); }
juce::String soundName (int i) { return presetName (i).fromFirstOccurrenceOf (" ", false, false).trimStart(); }
} // namespace

juce::String soundTitle (int index) { return soundNumber (index) + " " + soundName (index); }

juce::String faceplateNumber (int index) { return soundNumber (index); }

juce::String faceplateUnit (int index)
{
    return valueText (index, gj::defaults()[static_cast<size_t> (index)]).trimCharactersAtStart ("+-0123456789.").trim();
}

juce::String soundListing()
{
    juce::String text;
    text << column ("#", 2) << column ("faceplate", 9) << column ("name", 16) << "bank (English / Swedish)\n";
    for (int i = 0; i < Reactor::kNumSounds; ++i)
        text << column (juce::String (i), 2) << column (soundNumber (i), 9) << column (soundName (i), 16)
             << (i < 8 ? "Original / Original" : "Sub bass / Subbas") << "\n";
    return text;
}

juce::String parameterListing()
{
    juce::String text;
    text << column ("#", 2) << column ("id", 3) << column ("English", 15) << column ("Swedish", 13) << column ("range", 5)
         << column ("default", 16) << "unit\n";
    for (int i = 0; i < gj::kNumParams; ++i)
    {
        const auto v = gj::defaults()[static_cast<size_t> (i)];
        text << column (juce::String (i), 2) << column ("r" + juce::String (i), 3) << column (label (i, true), 15)
             << column (label (i, false), 13) << column (i < gj::kMatrix ? "0..1" : "-1..1", 5)
             << column (juce::String (v) + " (" + valueText (i, v) + ")", 16) << faceplateUnit (i) << "\n";
    }
    return text;
}

std::vector<int> parametersNamed (const juce::String& name)
{
    std::vector<int> found;
    for (int i = 0; i < gj::kNumParams; ++i)
        if (plain (label (i, true)) == plain (name) || plain (label (i, false)) == plain (name))
            found.push_back (i);
    return found;
}

std::optional<int> soundNamed (const juce::String& name)
{
    for (int i = 0; i < Reactor::kNumSounds; ++i)
        if (plain (name) == plain (soundName (i)) || plain (name) == plain (presetName (i)))
            return i;
    return std::nullopt;
}

juce::StringArray soundNamesNear (const juce::String& name)
{
    juce::StringArray names;
    for (int i = 0; i < Reactor::kNumSounds; ++i)
        names.add (soundName (i));
    return nearMisses (name, names, plain);
}

juce::StringArray parameterNamesNear (const juce::String& name)
{
    juce::StringArray names;
    for (int i = 0; i < gj::kNumParams; ++i)
        for (const bool english : { true, false })
            names.addIfNotAlreadyThere (label (i, english));
    return nearMisses (name, names, plain);
}
