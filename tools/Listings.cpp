#include "Listings.h"

#include "processor/Parameters.h"
#include "processor/Reactor.h"
#include "processor/Sounds.h"

namespace
{
juce::String column (const juce::String& text, int width) { return text.paddedRight (' ', width) + "  "; }

// Without spaces and in lower case; the Swedish capitals are folded by hand, since the C library's
// case mapping leaves them alone outside a UTF-8 locale.
juce::String plain (const juce::String& text)
{
    // clang-format off
    return text.removeCharacters (" \t").toLowerCase().replace (juce::String::fromUTF8 ("\xc3\x85"), juce::String::fromUTF8 ("\xc3\xa5"))
        .replace (juce::String::fromUTF8 ("\xc3\x84"), juce::String::fromUTF8 ("\xc3\xa4"))
        .replace (juce::String::fromUTF8 ("\xc3\x96"), juce::String::fromUTF8 ("\xc3\xb6"));
    // clang-format on
}
} // namespace

juce::String faceplateUnit (int index)
{
    return valueText (index, gj::defaults()[static_cast<size_t> (index)]).trimCharactersAtStart ("+-0123456789.").trim();
}

juce::String soundListing()
{
    juce::String text;
    for (int i = 0; i < Reactor::kNumSounds; ++i)
        text << column (juce::String (i), 2) << column (presetName (i), 20) << (i < 8 ? "Original / Original" : "Sub bass / Subbas") << "\n";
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
