#include "StandaloneSupport.h"
#include "processor/StateBlock.h"

#include <csignal>

using namespace standalone_support;

namespace
{
// The standalone run under a shell that reports how it ended ("status N" at the end of the log
// "kvarn"), with the standalone's own process id, for signals sent to it alone.
struct Watched
{
    std::unique_ptr<Background> shell;
    int pid = 0;

    Watched (const Desk& desk, const juce::StringArray& arguments)
    {
        const auto pidFile = desk.scratch.dir.getChildFile ("kvarn-alone.pid");
        pidFile.deleteFile();
        juce::StringArray command { "sh", "-c", "\"$@\" & echo $! > \"$0\"; wait $!; echo \"status $?\"", pidFile.getFullPathName(),
                                    kStandalone };
        command.addArray (arguments);
        shell = desk.background ("kvarn", command);
        eventually ([&] { return (pid = pidFile.loadFileAsString().trim().getIntValue()) > 0; });
    }

    // The status the standalone ended with, once it has (within `seconds`), or -1.
    int status (const Desk& desk, int seconds) const
    {
        juce::String log;
        const bool ended = eventually ([&] { return (log = desk.log ("kvarn")).contains ("status "); }, seconds * 10);
        return ended ? log.fromLastOccurrenceOf ("status ", false, false).trim().getIntValue() : -1;
    }
};
} // namespace

// A settings file whose sound was cut or damaged (a full disk, an editor) never stops a start:
// the default sound plays, the title and one line on stderr say why, every other setting holds,
// and the file as it was is kept beside it.
TEST (StandaloneKeeps, ADamagedSettingsFileStartsTheDefaultSoundAndIsKeptBesideIt)
{
    struct Case
    {
        const char* damage;
        const char* says;
    };
    const Case cases[] = {
        { "-5.AAAA", "saved sound could not be read" },
        { "4000000000.AAAAAAAA", "saved sound could not be read" },
        { nullptr, "settings could not be read" }, // not even the file's frame
    };
    for (const auto& c : cases)
    {
        Desk desk;
        if (! desk.ready())
            GTEST_SKIP() << "no X server of its own (Xvfb -displayfd) could be started here";
        if (c.damage != nullptr)
        {
            juce::StringPairArray values;
            values.set ("windowX", "100");
            values.set ("windowY", "50");
            values.set ("filterState", c.damage);
            writeSettings (desk, values);
        }
        else
        {
            settingsFile (desk).getParentDirectory().createDirectory();
            ASSERT_TRUE (settingsFile (desk).replaceWithText ("<?xml version=\"1.0\"?>\n<PROPERTIES>\n  <VALUE name=\"windowX\" va"));
        }
        const auto damaged = settingsFile (desk).loadFileAsString();

        Watched kvarn (desk, {});
        const auto window = desk.windowNamed ("^KVARN - ");
        ASSERT_TRUE (window.isNotEmpty()) << desk.log ("kvarn");
        EXPECT_TRUE (desk.nameOf (window).contains (c.says)) << desk.nameOf (window);
        if (c.damage != nullptr)
        {
            EXPECT_EQ (windowArea (desk, window).getTopLeft(), juce::Point<int> (100, 50)) << "the other settings hold";
        }

        ::kill (kvarn.pid, SIGTERM);
        EXPECT_EQ (kvarn.status (desk, 5), 0);
        const auto log = desk.log ("kvarn");
        EXPECT_EQ (log.indexOf ("KVARN: "), log.lastIndexOf ("KVARN: the ")) << "once: " << log;
        EXPECT_TRUE (log.contains ("KVARN: the " + juce::String (c.damage != nullptr ? "sound saved in the settings" : "settings file")
                                   + " could not be read; KVARN starts with the default sound"))
            << log;
        EXPECT_EQ (settingsFile (desk).getSiblingFile ("KVARN.settings.damaged").loadFileAsString(), damaged);

        // The next start finds a whole sound again.
        const auto block = StateBlock::fromText (readSettings (desk)->getValue ("filterState"));
        ASSERT_TRUE (block) << settingsFile (desk).loadFileAsString();
        EXPECT_EQ (block->soundIndex(), 0);
    }
}

// Logout (SIGTERM), a closed terminal (SIGHUP), Ctrl+C (SIGINT) and the X server going away end
// the standalone as closing its window does: the edited sound, its file and the window's place
// are there at the next start.
TEST (StandaloneKeeps, SignalsAndALostDisplayEndItAsAQuitDoes)
{
    for (const int ending : { SIGTERM, SIGHUP, SIGINT, 0 })
    {
        Desk desk;
        if (! desk.ready())
            GTEST_SKIP() << "no X server of its own (Xvfb -displayfd) could be started here";
        const auto bass = writeSound (desk, "Bass.kvarn", 5);

        Watched kvarn (desk, { bass.getFullPathName() });
        const auto window = desk.windowNamed ("^KVARN - Bass\\.kvarn - ");
        ASSERT_TRUE (window.isNotEmpty()) << desk.log ("kvarn");
        clickFaceplate (desk, window, { 727, 35 }); // the next built-in sound
        ASSERT_TRUE (eventually ([&] { return desk.nameOf (window).startsWith ("KVARN - Bass.kvarn * - "); })) << desk.nameOf (window);

        const auto sent = juce::Time::getMillisecondCounter();
        if (ending != 0)
            ::kill (kvarn.pid, ending);
        else
            desk.x->stop();
        const int status = kvarn.status (desk, 5);
        EXPECT_LT (juce::Time::getMillisecondCounter() - sent, 2000u) << ending;
        if (ending != 0)
            EXPECT_EQ (status, 0) << ending;
        else
            EXPECT_GE (status, 0) << "it ended";

        const auto settings = readSettings (desk);
        const auto block = StateBlock::fromText (settings->getValue ("filterState"));
        ASSERT_TRUE (block) << ending;
        EXPECT_EQ (block->soundIndex(), 6) << ending;
        EXPECT_EQ (settings->getValue ("soundFile"), bass.getFullPathName()) << ending;
        EXPECT_TRUE (settings->containsKey ("windowX") && settings->containsKey ("windowY")) << "a new home had no place";

        if (ending == SIGTERM)
        {
            const auto again = desk.standalone();
            EXPECT_TRUE (desk.windowNamed ("^KVARN - Bass\\.kvarn \\* - ").isNotEmpty()) << desk.log ("kvarn");
        }
    }
}

// A message box still open (here the one about a file that is no sound, on the new faceplate's
// Swedish) does not hold a logout up.
TEST (StandaloneKeeps, AnOpenDialogDoesNotHoldASignalBack)
{
    Desk desk;
    if (! desk.ready())
        GTEST_SKIP() << "no X server of its own (Xvfb -displayfd) could be started here";
    const auto song = desk.scratch.dir.getChildFile ("song.kvarn");
    writeBytes (song, { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96 });
    Watched kvarn (desk, { song.getFullPathName() });
    ASSERT_TRUE (desk.windowNamed (juce::String::fromUTF8 ("^Ljudet kunde inte öppnas$")).isNotEmpty()) << desk.log ("kvarn");
    ::kill (kvarn.pid, SIGTERM);
    EXPECT_EQ (kvarn.status (desk, 2), 0) << desk.log ("kvarn");
    EXPECT_TRUE (StateBlock::fromText (readSettings (desk)->getValue ("filterState")));
}
