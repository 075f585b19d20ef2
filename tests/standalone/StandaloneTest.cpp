#include "NoDisplay.h"
#include "StandaloneSupport.h"

#include "editor/Panel.h"

#include <juce_gui_basics/juce_gui_basics.h>

using namespace standalone_support;
using testing_support::ScratchFolder;

namespace
{
// A drag of `pixels` upwards from a point of the faceplate, in small steps, as a hand makes it.
void dragFaceplate (const Desk& desk, const juce::String& window, juce::Point<int> design, int pixels)
{
    const auto area = windowArea (desk, window);
    const int x = area.getX() + 1 + design.x, y = area.getBottom() - 1 - 690 + design.y;
    desk.run ({ "xdotool", "mousemove", juce::String (x), juce::String (y), "mousedown", "1" });
    for (int step = 1; step <= 4; ++step)
        desk.run ({ "xdotool", "mousemove", juce::String (x), juce::String (y - pixels * step / 4) });
    desk.run ({ "xdotool", "mouseup", "1" });
}

// The settings of a window left at (x, y) with a faceplate `width` wide.
void leaveWindow (const Desk& desk, int x, int y, int width)
{
    Reactor reactor;
    reactor.editorWidth = width;
    juce::MemoryBlock state;
    reactor.getStateInformation (state);
    juce::StringPairArray settings;
    settings.set ("windowX", juce::String (x));
    settings.set ("windowY", juce::String (y));
    settings.set ("filterState", state.toBase64Encoding());
    writeSettings (desk, settings);
}

// A sound file of built-in sound `sound` (-1: a new processor's defaults), in a faceplate's
// language and width.
juce::File writeSound (const juce::File& file, int sound, bool english = false, int width = 1060)
{
    Reactor reactor;
    if (sound >= 0)
        reactor.loadSound (sound);
    reactor.english = english;
    reactor.editorWidth = width;
    writeBytes (file, testing_support::saveState (reactor));
    return file;
}

// The sound the standalone kept in its settings when it ended.
testing_support::Bytes keptSound (const Desk& desk)
{
    juce::MemoryBlock block;
    block.fromBase64Encoding (readSettings (desk)->getValue ("filterState"));
    const auto* data = static_cast<const std::uint8_t*> (block.getData());
    return testing_support::Bytes (data, data + block.getSize());
}

int intAt (const testing_support::Bytes& bytes, size_t at)
{
    return bytes.size() >= at + 4 ? static_cast<int> (juce::ByteOrder::littleEndianInt (bytes.data() + at)) : -1;
}
} // namespace

TEST (Standalone, WithoutADisplayItSaysSoInOneLineAndExitsWithOne)
{
    const juce::String line = "KVARN: no display; set DISPLAY or run it in a desktop session\n";
    for (const auto& environment : { juce::StringArray { "-u", "DISPLAY" }, juce::StringArray { "DISPLAY=" },
                                     juce::StringArray { juce::String ("DISPLAY=") + no_display::kDisplay } })
    {
        const auto run = finish (withEnvironment (environment, { kStandalone }));
        EXPECT_EQ (run.status, 1) << environment.joinIntoString (" ");
        EXPECT_EQ (run.output, line) << environment.joinIntoString (" ");
    }
}

TEST (Standalone, HelpVersionAndWrongOptionsNeedNoDisplay)
{
    const juce::StringArray noDisplay { "-u", "DISPLAY" };

    const auto help = finish (withEnvironment (noDisplay, { kStandalone, "--help" }));
    EXPECT_EQ (help.status, 0);
    EXPECT_TRUE (help.output.startsWith ("Usage: KVARN [OPTION | FILE.kvarn]\n")) << help.output;
    for (const char* mentioned :
         { "--help", "--version", "--write-icon", "~/.config/KVARN.settings", "JACK", "ALSA", "midi_in", "Escape", "*.kvarn" })
        EXPECT_TRUE (help.output.contains (mentioned)) << mentioned;

    const auto version = finish (withEnvironment (noDisplay, { kStandalone, "--version" }));
    EXPECT_EQ (version.status, 0);
    EXPECT_EQ (version.output, "KVARN 1.0.0\n");

    struct Wrong
    {
        juce::StringArray arguments;
        const char* says;
    };
    const Wrong wrongs[] = {
        { { "--frobnicate" }, "unknown option '--frobnicate'" },
        { { "-x", "a.kvarn" }, "unknown option '-x'" },
        { { "a.kvarn", "b.kvarn" }, "one sound file at a time, not 2 arguments" },
        { { "--version", "--help" }, "--version takes nothing after it" },
        { { "--write-icon", "48" }, "--write-icon needs a size and a file" },
        { { "--write-icon", "8", "x.png" }, "the size must be 16..1024" },
    };
    for (const auto& wrong : wrongs)
    {
        juce::StringArray command { kStandalone };
        command.addArray (wrong.arguments);
        const auto run = finish (withEnvironment (noDisplay, command));
        EXPECT_EQ (run.status, 2) << wrong.says;
        EXPECT_TRUE (run.output.startsWith ("KVARN: ") && run.output.contains (wrong.says)) << run.output;
        EXPECT_EQ (run.output.indexOf ("\n"), run.output.length() - 1) << "one line: " << run.output;
    }
}

// The install as `./setup.sh install` makes it in a home: the command in lower case, the icons, the
// manual page, a desktop entry that names the icon and the sound files' type and passes the
// desktop-file validator, and that type known to the desktop, with KVARN to open it.
TEST (Standalone, InstallsLikeALinuxApplication)
{
    ScratchFolder home;
    const auto prefix = home.dir.getChildFile (".local");
    const auto install = finish ({ KVARN_CMAKE_COMMAND, "--install", KVARN_BINARY_DIR, "--prefix", prefix.getFullPathName() });
    ASSERT_EQ (install.status, 0) << install.output;

    const auto bin = prefix.getChildFile ("bin");
    const auto link = bin.getChildFile ("kvarn");
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (link.getLinkedTarget(), bin.getChildFile ("KVARN"));
    EXPECT_EQ (finish ({ link.getFullPathName(), "--version" }).output, "KVARN 1.0.0\n");

    for (int size : { 48, 128, 256 })
    {
        const auto file = prefix.getChildFile ("share/icons/hicolor/" + juce::String (size) + "x" + juce::String (size) + "/apps/kvarn.png");
        const auto image = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (image.isValid()) << file.getFullPathName();
        EXPECT_EQ (image.getWidth(), size);
        EXPECT_EQ (image.getHeight(), size);
        // The logo's amber dot at the centre, the dark plate beside the rings, nothing in the corner.
        const auto centre = image.getPixelAt (size / 2, size / 2);
        EXPECT_NEAR (centre.getRed(), 0xef, 12) << size;
        EXPECT_NEAR (centre.getGreen(), 0xba, 12) << size;
        EXPECT_NEAR (centre.getBlue(), 0x68, 12) << size;
        const auto plate = image.getPixelAt (size * 3 / 64, size / 2);
        EXPECT_EQ (plate.getAlpha(), 255) << size;
        EXPECT_LT (plate.getBrightness(), 0.3f) << size;
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << size;
    }

    const auto manual = prefix.getChildFile ("share/man/man1/kvarn.1").loadFileAsString();
    EXPECT_TRUE (manual.contains (".TH KVARN")) << manual.substring (0, 200);
    EXPECT_TRUE (manual.contains ("KVARN 1.0.0"));
    EXPECT_TRUE (manual.contains ("\\-\\-write\\-icon"));

    const auto entry = prefix.getChildFile ("share/applications/kvarn.desktop");
    const auto lines = juce::StringArray::fromLines (entry.loadFileAsString());
    for (const auto& line : { juce::String ("Icon=kvarn"), "Exec=" + bin.getChildFile ("KVARN").getFullPathName() + " %f",
                              juce::String ("MimeType=application/x-kvarn-sound;") })
        EXPECT_TRUE (lines.contains (line)) << line;
    const auto validated = finish ({ "desktop-file-validate", entry.getFullPathName() });
    EXPECT_EQ (validated.status, 0) << validated.output;
    EXPECT_EQ (validated.output.trim(), "");

    // Asked as a desktop's file manager asks (GNOME's way, through gio), in that home.
    const auto sound = home.dir.getChildFile ("Bass.kvarn");
    writeBytes (sound, testing_support::Bytes (400, 0));
    const juce::StringArray desktop { "-i", "PATH=/usr/bin:/bin", "HOME=" + home.dir.getFullPathName(), "XDG_CURRENT_DESKTOP=GNOME" };
    const auto type = finish (withEnvironment (desktop, { "xdg-mime", "query", "filetype", sound.getFullPathName() }));
    EXPECT_EQ (type.output.trim(), "application/x-kvarn-sound") << type.output;
    const auto opener = finish (withEnvironment (desktop, { "xdg-mime", "query", "default", "application/x-kvarn-sound" }));
    EXPECT_EQ (opener.output.trim(), "kvarn.desktop") << opener.output;
}

// `kvarn FILE.kvarn` opens the sound; the title names the file and marks a sound changed since,
// and shows the computer keyboard's range and velocity. A file that is no sound is refused in a
// message that names it and says why, and the sound stays as it was.
TEST (Standalone, OpensASoundFileFromItsCommandLineAndMarksItsChanges)
{
    Desk desk;
    if (! desk.ready())
        GTEST_SKIP() << "no X server of its own (Xvfb -displayfd) could be started here";

    Reactor reactor;
    reactor.loadSound (5);
    const auto bass = desk.scratch.dir.getChildFile ("Bass.kvarn");
    writeBytes (bass, testing_support::saveState (reactor));
    {
        const auto kvarn = desk.standalone ({ bass.getFullPathName() });
        const auto window = desk.windowNamed ("^KVARN - Bass\\.kvarn - ");
        ASSERT_TRUE (window.isNotEmpty()) << desk.log ("kvarn");
        EXPECT_TRUE (desk.nameOf (window).endsWith (" - keys C4 to F5, velocity 100")) << desk.nameOf (window);

        clickFaceplate (desk, window, { 727, 35 }); // the next built-in sound
        EXPECT_TRUE (eventually ([&] { return desk.nameOf (window).startsWith ("KVARN - Bass.kvarn * - "); })) << desk.nameOf (window);

        ASSERT_TRUE (desk.focus (window));
        desk.run ({ "xdotool", "key", "z", "v" });
        EXPECT_TRUE (eventually ([&] { return desk.nameOf (window).endsWith (" - keys C3 to F4, velocity 127"); })) << desk.nameOf (window);
        kvarn->stop();
    }

    const auto song = desk.scratch.dir.getChildFile ("song.mid");
    writeBytes (song, { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 4, 0, 0xff, 0x2f, 0 });
    const auto empty = desk.scratch.dir.getChildFile ("empty.kvarn");
    writeBytes (empty, {});
    const auto cut = desk.scratch.dir.getChildFile ("cut.kvarn");
    auto block = testing_support::saveState (reactor);
    block.resize (399);
    writeBytes (cut, block);
    struct Bad
    {
        juce::File file;
        const char* why;
    };
    for (const auto& bad : { Bad { song, "it is a MIDI file, not a KVARN sound" }, Bad { empty, "it is empty" },
                             Bad { cut, "it holds 399 bytes, where a KVARN sound holds 400" } })
    {
        const auto kvarn = desk.standalone ({ bad.file.getFullPathName() });
        // The faceplate is Swedish, as the sound was saved, and so are the dialogs.
        EXPECT_TRUE (desk.windowNamed (juce::String::fromUTF8 ("^Ljudet kunde inte öppnas$")).isNotEmpty()) << bad.why;
        const auto window = desk.windowNamed ("^KVARN - ");
        // The sound the last run ended with, still the changed sound of Bass.kvarn.
        EXPECT_TRUE (desk.nameOf (window).startsWith ("KVARN - Bass.kvarn * - ")) << desk.nameOf (window);
        EXPECT_TRUE (eventually ([&] { return desk.log ("kvarn").contains ("KVARN: Cannot open " + bad.file.getFileName() + ": " + bad.why); }))
            << desk.log ("kvarn");
    }
}

// The window opens whole within the screen, however large the faceplate was last and wherever the
// settings left the window, and the faceplate's corner cannot drag it past the screen's edge.
TEST (Standalone, StaysWithinTheScreen)
{
    Desk desk (Jack::none, "1280x800x24");
    if (! desk.ready())
        GTEST_SKIP() << "no X server of its own (Xvfb -displayfd) could be started here";
    const juce::Rectangle<int> screen (0, 0, 1280, 800);

    leaveWindow (desk, 900, 700, 2120);
    {
        const auto kvarn = desk.standalone();
        const auto window = desk.windowNamed ("^KVARN - ");
        ASSERT_TRUE (window.isNotEmpty()) << desk.log ("kvarn");
        const auto area = windowArea (desk, window);
        EXPECT_TRUE (screen.contains (area)) << area.toString();
        EXPECT_GT (area.getWidth(), 1100) << "as large as fits: " << area.toString();
        kvarn->stop();
    }

    leaveWindow (desk, 100, 50, 795);
    const auto kvarn = desk.standalone();
    const auto window = desk.windowNamed ("^KVARN - ");
    ASSERT_TRUE (window.isNotEmpty()) << desk.log ("kvarn");
    const auto before = windowArea (desk, window);
    EXPECT_EQ (before.getTopLeft(), juce::Point<int> (100, 50));
    EXPECT_LT (before.getWidth(), 800) << before.toString();

    // The corner dragged far beyond the screen's bottom right.
    const auto corner = before.getBottomRight() - juce::Point<int> (5, 5);
    desk.run ({ "xdotool", "mousemove", juce::String (corner.x), juce::String (corner.y), "mousedown", "1" });
    for (int step = 1; step <= 6; ++step)
        desk.run ({ "xdotool", "mousemove", juce::String (corner.x + step * 100), juce::String (corner.y + step * 100) });
    desk.run ({ "xdotool", "mouseup", "1" });
    juce::Thread::sleep (300);
    const auto after = windowArea (desk, window);
    EXPECT_TRUE (screen.contains (after)) << after.toString();
    EXPECT_GT (after.getWidth(), 1000) << "the drag grew it up to the edge: " << after.toString();
}

// Ctrl+Z takes back one gesture at a time (a whole drag, a cell click, a sound chosen), Ctrl+Shift+Z
// and Ctrl+Y bring them back, and the title's mark follows: undone back to the file's sound, it
// goes. The file holds a new processor's defaults, which the parameters cannot all hold exactly.
TEST (Standalone, UndoesEachGestureAndTheMarkFollows)
{
    Desk desk;
    if (! desk.ready())
        GTEST_SKIP() << "no X server of its own (Xvfb -displayfd) could be started here";
    const auto bass = writeSound (desk.scratch.dir.getChildFile ("Bass.kvarn"), -1);

    const auto kvarn = desk.standalone ({ bass.getFullPathName() });
    const auto window = desk.windowNamed ("^KVARN - Bass\\.kvarn - ");
    ASSERT_TRUE (window.isNotEmpty()) << desk.log ("kvarn");
    const auto marked = [&] { return desk.nameOf (window).startsWith ("KVARN - Bass.kvarn * - "); };
    const auto clean = [&] { return desk.nameOf (window).startsWith ("KVARN - Bass.kvarn - "); };

    // LFO A > SHAPE holds a default depth no write through 0..1 can reach.
    const auto cell = layout::cell (gj::kMatrix + gj::kSourceLfoA * gj::kNumTargets + gj::kTargetShape).getCentre();
    dragFaceplate (desk, window, cell, 40);
    EXPECT_TRUE (eventually (marked)) << desk.nameOf (window);
    dragFaceplate (desk, window, layout::cell (gj::kCutoff).getCentre(), 60);
    clickFaceplate (desk, window, layout::cell (gj::kMatrix + 2).getCentre()); // connects LFO A > FM
    clickFaceplate (desk, window, { 727, 35 });                                // the next built-in sound
    juce::Thread::sleep (300);

    ASSERT_TRUE (desk.focus (window));
    for (int i = 0; i < 3; ++i)
    {
        desk.run ({ "xdotool", "key", "ctrl+z" });
        juce::Thread::sleep (200);
        EXPECT_TRUE (marked()) << "three steps are left after " << i + 1 << " undos: " << desk.nameOf (window);
    }
    desk.run ({ "xdotool", "key", "ctrl+z" });
    EXPECT_TRUE (eventually (clean)) << desk.nameOf (window);
    desk.run ({ "xdotool", "key", "ctrl+shift+z" });
    EXPECT_TRUE (eventually (marked)) << desk.nameOf (window);
    desk.run ({ "xdotool", "key", "ctrl+z" });
    EXPECT_TRUE (eventually (clean)) << desk.nameOf (window);
    desk.run ({ "xdotool", "key", "ctrl+y", "ctrl+y", "ctrl+y", "ctrl+y" });
    EXPECT_TRUE (eventually (marked)) << desk.nameOf (window);

    // Ctrl+S saves the file, Ctrl+Q quits.
    desk.run ({ "xdotool", "key", "ctrl+s" });
    EXPECT_TRUE (eventually (clean)) << desk.nameOf (window);
    desk.run ({ "xdotool", "key", "ctrl+q" });
    EXPECT_TRUE (eventually ([&] { return ! kvarn->running(); })) << desk.log ("kvarn");

    // All four steps redone: the next built-in sound was chosen last.
    EXPECT_EQ (intAt (keptSound (desk), 4), 1);
    juce::MemoryBlock saved;
    ASSERT_TRUE (bass.loadFileAsData (saved));
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (static_cast<const char*> (saved.getData()) + 4), 1u);
}

// While the sound has unsaved changes, opening another asks first (in the faceplate's language),
// and Cancel changes nothing. A file opened from a second start goes to the running window, and
// the second start ends at once; the file's sound comes without the language and width it was
// saved with.
TEST (Standalone, AsksBeforeDiscardingEditsAndTakesTheFilesOfLaterStarts)
{
    Desk desk;
    if (! desk.ready())
        GTEST_SKIP() << "no X server of its own (Xvfb -displayfd) could be started here";
    const auto bass = writeSound (desk.scratch.dir.getChildFile ("Bass.kvarn"), 2);
    const auto lead = writeSound (desk.scratch.dir.getChildFile ("Lead.kvarn"), 6, true, 2000);

    const auto kvarn = desk.standalone ({ bass.getFullPathName() });
    const auto window = desk.windowNamed ("^KVARN - Bass\\.kvarn - ");
    ASSERT_TRUE (window.isNotEmpty()) << desk.log ("kvarn");

    // A start without a file only brings the window to the front.
    const auto other = desk.background ("xmessage", { "xmessage", "-name", "other", "other" });
    const auto otherWindow = desk.windowNamed ("^other$");
    ASSERT_TRUE (otherWindow.isNotEmpty());
    ASSERT_TRUE (desk.focus (otherWindow));
    EXPECT_EQ (desk.run ({ kStandalone }).status, 0);
    EXPECT_TRUE (eventually ([&] { return desk.run ({ "xdotool", "getwindowfocus" }).output.trim() == window; }))
        << desk.run ({ "xdotool", "getwindowfocus" }).output;

    clickFaceplate (desk, window, { 727, 35 });
    ASSERT_TRUE (eventually ([&] { return desk.nameOf (window).startsWith ("KVARN - Bass.kvarn * - "); })) << desk.nameOf (window);

    const auto handOver = [&] {
        const auto started = juce::Time::getMillisecondCounter();
        const auto later = desk.run ({ kStandalone, lead.getFullPathName() });
        EXPECT_EQ (later.status, 0) << later.output;
        EXPECT_EQ (later.output, "");
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 5000u);
    };
    const auto question = juce::String::fromUTF8 ("^Spara ändringarna i Bass\\.kvarn\\?$");

    handOver();
    auto asked = desk.windowNamed (question);
    ASSERT_TRUE (asked.isNotEmpty());
    ASSERT_TRUE (desk.focus (asked));
    desk.run ({ "xdotool", "key", "Escape" });
    EXPECT_TRUE (eventually ([&] { return desk.windowNamed (question, 1).isEmpty(); }));
    EXPECT_TRUE (desk.nameOf (window).startsWith ("KVARN - Bass.kvarn * - ")) << "Cancel changed nothing: " << desk.nameOf (window);

    handOver();
    asked = desk.windowNamed (question);
    ASSERT_TRUE (asked.isNotEmpty());
    ASSERT_TRUE (desk.focus (asked));
    desk.run ({ "xdotool", "key", "d" }); // Don't save
    EXPECT_TRUE (eventually ([&] { return desk.nameOf (window).startsWith ("KVARN - Lead.kvarn - "); })) << desk.nameOf (window);
    const auto windows = desk.run ({ "xdotool", "search", "--onlyvisible", "--name", "^KVARN - " }).output.trim();
    EXPECT_EQ (juce::StringArray::fromLines (windows).size(), 1) << windows;

    // Still Swedish: an edit and Ctrl+O ask in Swedish; Save writes the file and goes on to the
    // open dialog.
    clickFaceplate (desk, window, { 727, 35 });
    ASSERT_TRUE (eventually ([&] { return desk.nameOf (window).startsWith ("KVARN - Lead.kvarn * - "); })) << desk.nameOf (window);
    ASSERT_TRUE (desk.focus (window));
    desk.run ({ "xdotool", "key", "ctrl+o" });
    asked = desk.windowNamed (juce::String::fromUTF8 ("^Spara ändringarna i Lead\\.kvarn\\?$"));
    ASSERT_TRUE (asked.isNotEmpty());
    ASSERT_TRUE (desk.focus (asked));
    desk.run ({ "xdotool", "key", "Return" });
    EXPECT_TRUE (eventually ([&] { return desk.nameOf (window).startsWith ("KVARN - Lead.kvarn - "); })) << desk.nameOf (window);
    EXPECT_TRUE (desk.windowNamed (juce::String::fromUTF8 ("^Öppna ljud$")).isNotEmpty());
    kvarn->stop();

    juce::MemoryBlock saved;
    ASSERT_TRUE (lead.loadFileAsData (saved));
    ASSERT_EQ (saved.getSize(), 400u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (static_cast<const char*> (saved.getData()) + 4), 7u) << "the sound after 07, chosen on the faceplate";
    const auto kept = keptSound (desk);
    EXPECT_EQ (intAt (kept, 392), 0) << "Swedish, as the faceplate was";
    EXPECT_EQ (intAt (kept, 396), 1060) << "the faceplate's width, not the file's";
}

// Reset to the default sound keeps the faceplate's language; Open sound starts in the folder used
// last, even with no file named in the title; Clear list empties Recent sounds. The menu is
// walked with its keys.
TEST (Standalone, ResetKeepsTheLanguageOpenStartsInTheLastFolderAndRecentSoundsClear)
{
    Desk desk;
    if (! desk.ready())
        GTEST_SKIP() << "no X server of its own (Xvfb -displayfd) could be started here";
    const auto folder = desk.scratch.dir.getChildFile ("sounds");
    ASSERT_TRUE (folder.createDirectory());
    const auto bass = writeSound (folder.getChildFile ("Bass.kvarn"), 2);
    writeSound (folder.getChildFile ("Lead.kvarn"), 6);

    const auto kvarn = desk.standalone ({ bass.getFullPathName() });
    const auto window = desk.windowNamed ("^KVARN - Bass\\.kvarn - ");
    ASSERT_TRUE (window.isNotEmpty()) << desk.log ("kvarn");
    clickFaceplate (desk, window, { 285, 27 }); // English
    inOptions (desk, window, Option::reset);
    // The title names no file any more (what follows is the device's state: waiting for a JACK server here).
    EXPECT_TRUE (eventually ([&] {
        const auto name = desk.nameOf (window);
        return name.startsWith ("KVARN - ") && ! name.contains ("Bass.kvarn");
    })) << desk.nameOf (window);

    ASSERT_TRUE (desk.focus (window));
    desk.run ({ "xdotool", "key", "ctrl+o" });
    const auto chooser = desk.windowNamed ("^Open sound$");
    ASSERT_TRUE (chooser.isNotEmpty()) << "in English still";
    ASSERT_TRUE (desk.focus (chooser));
    // The folder's last file, if the dialog shows the folder: a click in the list's empty middle
    // gives it the keys.
    juce::Thread::sleep (300);
    const auto dialog = windowArea (desk, chooser);
    desk.run ({ "xdotool", "mousemove", juce::String (dialog.getCentreX()), juce::String (dialog.getCentreY()), "click", "1" });
    juce::Thread::sleep (200);
    desk.run ({ "xdotool", "key", "End" });
    juce::Thread::sleep (200);
    desk.run ({ "xdotool", "key", "Return" });
    EXPECT_TRUE (eventually ([&] { return desk.nameOf (window).startsWith ("KVARN - Lead.kvarn - "); })) << desk.nameOf (window);

    inOptions (desk, window, Option::recentSounds, { "Right", "Up", "Return" }); // Clear list
    kvarn->stop();
    const auto settings = readSettings (desk);
    EXPECT_TRUE (settings->containsKey ("recentSounds"));
    EXPECT_EQ (settings->getValue ("recentSounds"), "");
    EXPECT_EQ (intAt (keptSound (desk), 392), 1) << "English";
}
