/*
 * Saves and opens sounds through SoundFiles in scratch folders and compares the files' bytes, the
 * current file, the mark and the refusals with what is expected. The tests build a Desk, change
 * its Reactor, call save or open, and read the result back as plain bytes or as the reactor's
 * saved state. A save or open answers with a problem in two languages, whose English text is empty
 * on success. The property set outlives a single SoundFiles, so a second one built on the same
 * settings stands for the next start of the program.
 */
#include "standalone/SoundFiles.h"

#include "TestSupport.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

using testing_support::Bytes;
using testing_support::loadState;
using testing_support::saveState;

namespace
{
// A processor with the standalone's settings and a folder for its files.
struct Desk
{
    // The order of the members matters: files is built from references to reactor and settings, so
    // both must come before it, and being last it is destroyed first.
    testing_support::ScratchFolder folder;
    Reactor reactor;
    juce::PropertySet settings;
    SoundFiles files { reactor, settings };

    juce::File file (const juce::String& name) const { return folder.dir.getChildFile (name); }

    // The stream is closed as the function returns, so the bytes are in the file before the caller
    // opens it. JUCE opens an existing file at its end, so writing the same name twice in one
    // folder would join both contents.
    juce::File write (const juce::String& name, const Bytes& bytes) const
    {
        const auto f = file (name);
        juce::FileOutputStream out (f);
        EXPECT_TRUE (out.openedOk() && out.write (bytes.data(), bytes.size())) << name;
        return f;
    }
};

// A file that cannot be read gives an empty result rather than a failure, which then differs from
// the saved state it is compared with.
Bytes bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    const auto* data = static_cast<const std::uint8_t*> (block.getData());
    return Bytes (data, data + block.getSize());
}
} // namespace

TEST (SoundFiles, ASavedSoundOpensAgainWholeAndTheFileIsTheStateBlock)
{
    Desk desk;
    desk.reactor.loadSound (12);
    // Values set by hand on top of the loaded sound: if the state were the one a new Reactor
    // starts with, an open that did nothing would pass the comparison below.
    testing_support::setParameter (desk.reactor, gj::kCutoff, 0.7f);
    testing_support::setParameter (desk.reactor, gj::kMatrix + 5, -0.35f);
    desk.reactor.english = true;

    const auto file = desk.file ("Mine.kvarn");
    EXPECT_EQ (desk.files.save (file).english, "");
    EXPECT_EQ (bytesOf (file), saveState (desk.reactor));
    EXPECT_EQ (desk.files.file(), file);
    EXPECT_FALSE (desk.files.modified());

    Desk other;
    EXPECT_EQ (other.files.open (file).english, "");
    EXPECT_EQ (saveState (other.reactor), saveState (desk.reactor));
    EXPECT_EQ (other.files.file(), file);
    EXPECT_FALSE (other.files.modified());
    EXPECT_EQ (other.files.recent.getFile (0), file);

    // A file that cannot be written keeps the one there was.
    desk.write ("blocker", { 1 });
    // The parent "blocker" is a plain file, so nothing can be created beneath it, even by root.
    // The system's reason after the colon is left open.
    const auto problem = desk.files.save (desk.file ("blocker/Mine.kvarn")).english;
    EXPECT_TRUE (problem.startsWith ("Cannot save Mine.kvarn: ")) << problem;
    EXPECT_EQ (desk.files.file(), file);
}

// The line says why in English and, for a Swedish faceplate's message box, in Swedish.
TEST (SoundFiles, AFileThatIsNoSoundIsRefusedWithItsNameAndWhyAndTheSoundStaysAsItWas)
{
    Desk desk;
    auto sound = saveState (desk.reactor);
    // The first byte is the version. The older form is made here by cutting the 400-byte state to
    // 392 bytes and setting that byte to 1.
    auto version1 = sound;
    version1.resize (392);
    version1[0] = 1;
    auto cut = sound;
    cut.resize (399);
    auto longer = sound;
    longer.push_back (0);
    auto wrongVersion = sound;
    // The length stays at 400, so the version byte alone is the reason to refuse.
    wrongVersion[0] = 7;
    auto versionForShort = version1;
    versionForShort[0] = 2;
    Bytes midi { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 4, 0, 0xff, 0x2f, 0 };
    const Bytes nothing;
    auto midiOfASoundsSize = midi;
    // Padded with zeros to 400 bytes, it passes a check of length alone. Its first byte is 'M', so
    // it has to be known as MIDI before that byte is read as a version, or the reason given would
    // be the wrong one.
    midiOfASoundsSize.resize (400);
    desk.folder.dir.getChildFile ("folder.kvarn").createDirectory();
    ASSERT_EQ (::mkfifo (desk.file ("pipe.kvarn").getFullPathName().toRawUTF8(), 0644), 0);
    // The call is made on the target and takes the link's path, so null.kvarn leads to the device
    // and the open has to judge what the link points to.
    ASSERT_TRUE (juce::File ("/dev/null").createSymbolicLink (desk.file ("null.kvarn"), true));

    struct Case
    {
        const char* name;
        const Bytes* bytes; // none: the file is not written
        const char* why;
        const char* swedish; // the same, for a Swedish faceplate
    };
    const Case cases[] = {
        { "song.mid", &midi, "it is a MIDI file, not a KVARN sound", "det är en MIDI-fil, inte ett KVARN-ljud" },
        { "big.mid", &midiOfASoundsSize, "it is a MIDI file, not a KVARN sound", "det är en MIDI-fil, inte ett KVARN-ljud" },
        { "empty.kvarn", &nothing, "it is empty", "den är tom" },
        { "cut.kvarn", &cut, "it holds 399 bytes, where a KVARN sound holds 400", "den rymmer 399 byte, men ett KVARN-ljud rymmer 400" },
        { "longer.kvarn", &longer, "it holds 401 bytes, where a KVARN sound holds 400", "den rymmer 401 byte, men ett KVARN-ljud rymmer 400" },
        { "version.kvarn", &wrongVersion, "its version is 7, where a KVARN sound of 400 bytes has version 2",
          "dess version är 7, men ett KVARN-ljud på 400 byte har version 2" },
        { "short.kvarn", &versionForShort, "its version is 2, where a KVARN sound of 392 bytes has version 1",
          "dess version är 2, men ett KVARN-ljud på 392 byte har version 1" },
        { "missing.kvarn", nullptr, "No such file or directory", "No such file or directory" }, // the system's words
        { "folder.kvarn", nullptr, "it is a folder", "det är en mapp" },
        // With no writer, which would block an open.
        { "pipe.kvarn", nullptr, "it is a named pipe (FIFO), not a file", "det är en namngiven pipa (FIFO), inte en fil" },
        { "null.kvarn", nullptr, "it is a device, not a file", "det är en enhet, inte en fil" },
    };

    // A sound of its own first, opened from a file that stays the window's.
    desk.reactor.loadSound (3);
    const auto own = desk.file ("Own.kvarn");
    ASSERT_EQ (desk.files.save (own).english, "");
    desk.reactor.loadSound (4);
    ASSERT_EQ (desk.files.open (own).english, "");
    const auto before = saveState (desk.reactor);
    for (const auto& c : cases)
    {
        // Rows without bytes use what was made above (the folder, the pipe, the link) or, for
        // missing.kvarn, nothing at all.
        const auto file = c.bytes != nullptr ? desk.write (c.name, *c.bytes) : desk.file (c.name);
        const auto problem = desk.files.open (file);
        EXPECT_EQ (problem.english, juce::String ("Cannot open ") + c.name + ": " + c.why);
        EXPECT_EQ (problem.swedish, juce::String::fromUTF8 ("Kan inte öppna ") + c.name + ": " + juce::String::fromUTF8 (c.swedish));
        // A refusal must leave three things alone: the reactor's state, the current file and the
        // mark.
        EXPECT_EQ (saveState (desk.reactor), before) << c.name;
        EXPECT_EQ (desk.files.file(), own) << c.name;
        EXPECT_FALSE (desk.files.modified()) << c.name;
    }

    // The first version's 392 bytes are a sound.
    const auto old = desk.write ("old.kvarn", version1);
    EXPECT_EQ (desk.files.open (old).english, "");
    // The file has 392 bytes and the reactor's own state 400, so comparing the two whole would
    // raise the mark here.
    EXPECT_FALSE (desk.files.modified());
}

// The mark is about the sound: its 96 values and the built-in sound it started from, not the
// faceplate's language or width.
TEST (SoundFiles, TheMarkFollowsTheSoundAloneAndAnotherStartFindsItAgain)
{
    Desk desk;
    EXPECT_FALSE (desk.files.modified()) << "no file, no mark";
    testing_support::setParameter (desk.reactor, gj::kRes, 0.2f);
    EXPECT_FALSE (desk.files.modified()) << "no file, no mark";

    const auto file = desk.file ("Mine.kvarn");
    ASSERT_EQ (desk.files.save (file).english, "");
    const auto saved = saveState (desk.reactor);

    desk.reactor.english = ! desk.reactor.english;
    desk.reactor.editorWidth = 1500;
    EXPECT_FALSE (desk.files.modified());

    struct Change
    {
        const char* what;
        std::function<void()> make;
    };
    // The last row assigns currentSound without touching a parameter, so the number alone has to
    // raise the mark.
    const Change changes[] = {
        { "a knob", [&] { testing_support::setParameter (desk.reactor, gj::kRes, 0.3f); } },
        { "a matrix depth", [&] { testing_support::setParameter (desk.reactor, gj::kMatrix + 60, -0.5f); } },
        { "the built-in sound", [&] { desk.reactor.currentSound = 4; } },
    };
    for (const auto& change : changes)
    {
        // Loading the saved state takes the mark away without a new save, so the mark has to come
        // from comparing sounds, not from a flag that a change sets. It also gives each row a
        // fresh start.
        loadState (desk.reactor, saved);
        EXPECT_FALSE (desk.files.modified()) << change.what;
        change.make();
        EXPECT_TRUE (desk.files.modified()) << change.what;
    }

    // The next start, with the same settings, knows the file, the mark and the recent files;
    // once the sound is saved again the mark goes.
    SoundFiles again (desk.reactor, desk.settings);
    EXPECT_EQ (again.file(), file);
    // The loop ended with the built-in sound changed and unsaved. This object has neither saved
    // nor opened anything, so it can tell only from the settings.
    EXPECT_TRUE (again.modified());
    EXPECT_EQ (again.recent.getFile (0), file);
    ASSERT_EQ (again.save (file).english, "");
    EXPECT_FALSE (again.modified());

    // A file gone since is no longer the sound's.
    file.deleteFile();
    EXPECT_EQ (SoundFiles (desk.reactor, desk.settings).file(), juce::File());

    again.forget();
    EXPECT_EQ (again.file(), juce::File());
    EXPECT_EQ (SoundFiles (desk.reactor, desk.settings).file(), juce::File());
}

TEST (SoundFiles, ANewFileIsNamedAfterItsBuiltInSoundInTheDocumentsFoldersKvarn)
{
    Desk desk;
    // Numbers start at 1 where the index starts at 0, and the zero is put in front even of a
    // two-digit number: index 9 gives "010". The hex escapes end where they should because the
    // letters after them, m and l, are no hex digits.
    const std::pair<int, const char*> names[] = { { 0, "01 Nattpass" }, { 5, "06 Djupstr\xc3\xb6m" }, { 9, "010 K\xc3\xb6l - Rost" } };
    for (const auto& [sound, name] : names)
    {
        desk.reactor.loadSound (sound);
        EXPECT_EQ (desk.files.suggestedName(), juce::String::fromUTF8 (name));
    }
    ASSERT_EQ (desk.files.save (desk.file ("Pad.kvarn")).english, "");
    // Once there is a current file, its name without the extension goes before the built-in
    // sound's.
    EXPECT_EQ (desk.files.suggestedName(), "Pad");

    const auto home = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    ::setenv ("HOME", desk.folder.dir.getFullPathName().toRawUTF8(), 1);
    // EXPECT, not ASSERT: a failed comparison must still reach the line that puts HOME back.
    EXPECT_EQ (SoundFiles::folder(), desk.folder.dir.getChildFile ("Documents/KVARN"));
    ::setenv ("HOME", home.toRawUTF8(), 1);
}

namespace
{
mode_t modeOf (const juce::File& file)
{
    // Zeroed first, so a failed stat gives mode 0. As stat follows links, a link's name would give
    // its target's mode.
    struct stat status = {};
    ::stat (file.getFullPathName().toRawUTF8(), &status);
    return status.st_mode & 07777;
}

// Whether a save left a hidden file behind.
bool leftHidden (const juce::File& folder)
{
    // The two counts differ by exactly the hidden entries, so a difference means at least one is
    // there.
    return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles)
        != folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories);
}
} // namespace

// A save writes what the name stands for: a link's target (the link stays a link), with the mode
// the file had, under any name the file system allows; what is no sound is never replaced.
TEST (SoundFiles, ASaveWritesALinksTargetKeepsItsModeAndReplacesOnlyASound)
{
    Desk desk;
    const auto real = desk.file ("real.kvarn"), link = desk.file ("link.kvarn");
    ASSERT_EQ (desk.files.save (real).english, "");
    ASSERT_EQ (::chmod (real.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (real.createSymbolicLink (link, true));

    desk.reactor.loadSound (7);
    // A save that replaced the name itself would turn the link into a plain file and leave
    // real.kvarn with the earlier sound.
    EXPECT_EQ (desk.files.save (link).english, "");
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (bytesOf (real), saveState (desk.reactor));
    EXPECT_EQ (modeOf (real), mode_t (0600));
    EXPECT_EQ (desk.files.file(), link) << "the name the player chose";

    const auto longest = desk.file (juce::String::repeatedString ("x", 249) + ".kvarn"); // 255, the most a name holds
    // 245 + 6 = 251 characters, four short of the limit; the name above has none to spare. A
    // helper file named by lengthening the sound's own name would not fit beside either if it
    // added five or more.
    const auto long251 = desk.file (juce::String::repeatedString ("y", 245) + ".kvarn");
    for (const auto& file : { longest, long251 })
    {
        EXPECT_EQ (desk.files.save (file).english, "") << file.getFileName().length();
        EXPECT_EQ (bytesOf (file), saveState (desk.reactor));
    }

    const Bytes midi { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96 };
    const auto song = desk.write ("song.kvarn", midi);
    desk.file ("folder.kvarn").createDirectory();
    const auto empty = desk.write ("empty.kvarn", {});
    const auto refused = desk.files.save (song);
    EXPECT_EQ (refused.english, "Cannot save song.kvarn: it is a MIDI file, not a KVARN sound; it is left as it is");
    EXPECT_EQ (refused.swedish, juce::String::fromUTF8 ("Kan inte spara song.kvarn: det är en MIDI-fil, inte ett KVARN-ljud; den lämnas som den är"));
    EXPECT_EQ (bytesOf (song), midi);
    EXPECT_EQ (desk.files.save (desk.file ("folder.kvarn")).english, "Cannot save folder.kvarn: it is a folder");
    // Opening an empty file is refused, but saving over one is allowed.
    EXPECT_EQ (desk.files.save (empty).english, "") << "an empty file holds nothing to lose";
    EXPECT_EQ (bytesOf (empty), saveState (desk.reactor));
    EXPECT_EQ (desk.files.file(), empty);
    EXPECT_FALSE (leftHidden (desk.folder.dir));
}

// A full disk: the save names the system's reason and the file holds the sound it held.
TEST (SoundFiles, ASaveOnAFullFileSystemSaysWhyAndLeavesTheOldFile)
{
    testing_support::ScratchFolder scratch;
    const auto small = scratch.dir.getChildFile ("small");
    small.createDirectory();
    // The mount is tried only as root, since || stops at the first true part. With 4096-byte pages
    // 12k is three pages: one for the saved sound, two for the filler.
    if (::geteuid() != 0 || ::mount ("tmpfs", small.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=12k") != 0)
        GTEST_SKIP() << "no small file system could be mounted here (needs root)";
    // Declared after the scratch folder, so it unmounts before that folder goes, also when an
    // ASSERT leaves the test early.
    struct Unmount
    {
        juce::File at;
        ~Unmount() { ::umount (at.getFullPathName().toRawUTF8()); }
    } unmount { small };

    Desk desk;
    const auto file = small.getChildFile ("Mine.kvarn");
    ASSERT_EQ (desk.files.save (file).english, "");
    const auto before = bytesOf (file);
    {
        // The rest of the room taken.
        juce::FileOutputStream filler (small.getChildFile ("filler"));
        const std::vector<char> page (4096, 'x');
        // A write may only reach the stream's buffer; the flush is what meets the full disk and
        // sets the status that ends the loop. The filler file stays after its stream closes, so
        // the room stays taken.
        while (filler.write (page.data(), page.size()) && filler.getStatus().wasOk())
            filler.flush();
    }

    desk.reactor.loadSound (3);
    // The old file already has its page, which writing in place would reuse. The failure expected
    // here depends on the new bytes needing room beside the old ones.
    EXPECT_EQ (desk.files.save (file).english, "Cannot save Mine.kvarn: No space left on device");
    EXPECT_EQ (bytesOf (file), before);
    EXPECT_FALSE (leftHidden (small));
    EXPECT_TRUE (desk.files.modified()) << "the sound is still not the file's";
}
