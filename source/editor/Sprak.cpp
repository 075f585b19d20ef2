/*
 * Keeps one language flag in memory and a copy of it in a settings file. `lage` hands out the flag
 * by reference, `sattEngelska` changes both, and `laddaOm` overwrites the flag from the file.
 */
#include "editor/Sprak.h"

namespace sprak
{
namespace
{
constexpr const char* kKey = "sprak";
} // namespace

bool svenskt (const juce::String& userLanguage, const juce::String& displayLanguage)
{
    // A prefix match, so "sv-SE" counts as well as "sv", and either language is enough.
    return userLanguage.startsWithIgnoreCase ("sv") || displayLanguage.startsWithIgnoreCase ("sv");
}

bool svenskDator()
{
    return svenskt (juce::SystemStats::getUserLanguage(), juce::SystemStats::getDisplayLanguage());
}

juce::PropertiesFile::Options installningar()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "GJUTERIET";
    options.folderName = "Tolvbit";
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    return options;
}

void laddaOm()
{
    const juce::PropertiesFile file (installningar());
    const auto stored = file.getValue (kKey, {});
    // Only the exact "en" is English, anything else stored is Swedish, and with nothing stored
    // the computer's language decides.
    lage() = stored.isNotEmpty() ? stored == "en" : ! svenskDator();
}

void sattEngelska (bool english)
{
    lage() = english;

    juce::PropertiesFile file (installningar());
    file.setValue (kKey, english ? "en" : "sv");
    file.saveIfNeeded();
}

bool& lage()
{
    // Runs once, on the first call, and does not look at the file: that takes `laddaOm`.
    static bool english = ! svenskDator();
    return english;
}
} // namespace sprak
