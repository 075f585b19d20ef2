/*
 * Checks where the language choice is kept and what may change it. sprak::lage() is one flag
 * shared by the whole process, true for English, and several tests first assign it the opposite of
 * the result they expect. The settings file under the test's own home holds the lasting choice,
 * while a Reactor carries its own flag, which the last two tests show to be separate from both.
 */
#include "EditorSupport.h"

#include "editor/Sprak.h"

using editor_support::ScopedHome;

namespace
{
juce::String storedChoice (const juce::File& file)
{
    // A new PropertiesFile reads from disk, so this sees what was really saved, not a value held
    // in memory.
    juce::PropertiesFile settings (file, sprak::installningar());
    return settings.getValue ("sprak", "<missing>");
}

void storeChoice (const juce::File& file, const juce::String& value)
{
    juce::PropertiesFile settings (file, sprak::installningar());
    settings.setValue ("sprak", value);
    // A failure here ends only this helper; the calling test goes on.
    ASSERT_TRUE (settings.save());
}
} // namespace

TEST (Sprak, SwedishComputerByUserLanguageThenDisplayLanguage)
{
    struct Case
    {
        const char* user;
        const char* display;
        bool swedish;
    };
    // Either language is enough, matched on sv without regard to case; se doesn't count.
    const Case cases[] = {
        { "sv-SE", "en-US", true },
        { "en-US", "sv", true },
        { "de", "de-DE", false },
        { "SV", "", true },
        { "", "Sv-FI", true },
        { "es", "se", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (sprak::svenskt (c.user, c.display), c.swedish) << c.user << " / " << c.display;
}

TEST (Sprak, SettingsFileLivesInTheMakersFolderUnderHome)
{
    const ScopedHome home;
    const auto options = sprak::installningar();
    EXPECT_EQ (options.getDefaultFile(), home.settingsFile());
    EXPECT_EQ (options.osxLibrarySubFolder, "Application Support");
    EXPECT_FALSE (options.commonToAllUsers);
    EXPECT_FALSE (options.ignoreCaseOfKeyNames);
    EXPECT_FALSE (options.doNotSave);
    EXPECT_EQ (options.processLock, nullptr);
}

TEST (Sprak, WithoutASettingsFileTheComputersLanguageDecidesAndNothingIsWritten)
{
    const ScopedHome home;
    sprak::lage() = sprak::svenskDator(); // the opposite of what the reload must give

    sprak::laddaOm();

    // On a Swedish computer the flag starts as true and must become false, elsewhere the reverse,
    // so a reload that does nothing fails on both.
    EXPECT_EQ (sprak::lage(), ! sprak::svenskDator());
    EXPECT_FALSE (home.settingsFile().exists());
}

TEST (Sprak, OnlyTheExactStoredEnMeansEnglish)
{
    const ScopedHome home;
    struct Case
    {
        const char* stored;
        bool english;
    };
    const Case cases[] = { { "en", true }, { "EN", false }, { "sv", false }, { "english", false }, { " en", false } };
    for (const auto& c : cases)
    {
        storeChoice (home.settingsFile(), c.stored);
        sprak::lage() = ! c.english;
        sprak::laddaOm();
        EXPECT_EQ (sprak::lage(), c.english) << c.stored;
        EXPECT_EQ (storedChoice (home.settingsFile()), c.stored) << "a reload never writes";
    }
}

TEST (Sprak, ChoosingALanguageWritesTheFileAtOnce)
{
    const ScopedHome home;
    // Covers both directions and a repeat of the choice already stored.
    for (const bool english : { true, false, true, true })
    {
        sprak::sattEngelska (english);
        EXPECT_EQ (sprak::lage(), english);
        EXPECT_EQ (storedChoice (home.settingsFile()), english ? "en" : "sv");
    }
}

TEST (Sprak, AnUnwritableFolderKeepsTheChoiceInMemory)
{
    const ScopedHome home;
    // A plain file takes the folder's name, so the folder can't be created and nothing can be
    // saved in it.
    home.dir.getChildFile ("Tolvbit").replaceWithText ("a file where the folder should be");
    sprak::sattEngelska (true);
    EXPECT_TRUE (sprak::lage());
    sprak::sattEngelska (false);
    EXPECT_FALSE (sprak::lage());
}

TEST (Sprak, OpeningAnEditorReloadsTheChoiceButANewInstanceStartsSwedish)
{
    const ScopedHome home;
    sprak::sattEngelska (true);
    sprak::lage() = false; // as another instance's earlier choice would have left it

    Reactor reactor;
    const Window window (reactor);

    EXPECT_TRUE (sprak::lage());
    EXPECT_FALSE (reactor.english.load());
}

TEST (Sprak, RestoringAStateNeverTouchesTheSettingsFile)
{
    const ScopedHome home;
    sprak::sattEngelska (false);
    // The file says sv here, so a restore that wrote its English through would change this text.
    const auto before = home.settingsFile().loadFileAsString();

    // A version 2 block that says English.
    const auto block = testing_support::stateBlock (2, 3, gj::defaults(), 1, 1200);
    // Four 32-bit ints and 96 floats: 16 + 384 = 400 bytes.
    ASSERT_EQ (block.size(), 400u);

    Reactor reactor;
    testing_support::loadState (reactor, block);

    EXPECT_TRUE (reactor.english.load());
    EXPECT_FALSE (sprak::lage());
    EXPECT_EQ (home.settingsFile().loadFileAsString(), before);
}
