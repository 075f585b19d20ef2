#include "standalone/SoundFiles.h"

#include "processor/StateBlock.h"
#include "processor/Sounds.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace
{
// The settings' keys.
constexpr const char* kFileKey = "soundFile";
constexpr const char* kReferenceKey = "soundFileState";
constexpr const char* kRecentKey = "recentSounds";

constexpr int kRecentCount = 10;

// A file descriptor, closed when it goes.
struct Descriptor
{
    int fd = -1;
    explicit Descriptor (int opened) : fd (opened) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }
    Descriptor (const Descriptor&) = delete;
    Descriptor& operator= (const Descriptor&) = delete;
};

// A reason in both of the faceplate's languages.
struct Words
{
    juce::String english, swedish;
    bool isEmpty() const { return english.isEmpty(); }
    Words operator+ (const Words& more) const { return { english + more.english, swedish + more.swedish }; }
};

Words words (const char* english, const char* swedish) { return { english, juce::String::fromUTF8 (swedish) }; }
Words same (const juce::String& text) { return { text, text }; } // a name, a number, the system's words

Words systemReason (int error) { return same (std::strerror (error)); }

// What a file that is not a regular file is, as a reason not to take it.
Words kindOf (mode_t mode)
{
    if (S_ISDIR (mode))
        return words ("it is a folder", "det \xc3\xa4r en mapp");
    if (S_ISFIFO (mode))
        return words ("it is a named pipe (FIFO), not a file", "det \xc3\xa4r en namngiven pipa (FIFO), inte en fil");
    if (S_ISCHR (mode) || S_ISBLK (mode))
        return words ("it is a device, not a file", "det \xc3\xa4r en enhet, inte en fil");
    if (S_ISSOCK (mode))
        return words ("it is a socket, not a file", "det \xc3\xa4r en socket, inte en fil");
    return words ("it is not a regular file", "det \xc3\xa4r ingen vanlig fil");
}

// Reads up to `size` bytes from `fd` into `into`; the count read, or -1 with errno.
ssize_t readAll (int fd, char* into, size_t size)
{
    size_t done = 0;
    while (done < size)
    {
        const auto got = ::read (fd, into + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += static_cast<size_t> (got);
    }
    return static_cast<ssize_t> (done);
}

// Why the bytes read from `fd` (a regular file of `size` bytes) are no sound this processor reads,
// or nothing: a sound is a whole state block, which is left in `block`.
Words whyNotASound (int fd, off_t size, juce::MemoryBlock& block)
{
    if (size == 0)
        return words ("it is empty", "den \xc3\xa4r tom");
    char bytes[StateBlock::kSize + 1] {};
    const auto got = readAll (fd, bytes, sizeof bytes);
    if (got < 0)
        return systemReason (errno);
    if (got >= 4 && std::memcmp (bytes, "MThd", 4) == 0)
        return words ("it is a MIDI file, not a KVARN sound", "det \xc3\xa4r en MIDI-fil, inte ett KVARN-ljud");
    const auto bytesInAll = same (juce::String (static_cast<juce::int64> (size)));
    const int expected = StateBlock::versionForSize (static_cast<size_t> (size));
    if (expected == 0)
        return words ("it holds ", "den rymmer ") + bytesInAll + words (" bytes, where a KVARN sound holds ", " byte, men ett KVARN-ljud rymmer ")
             + same (juce::String (StateBlock::kSize));
    if (got != size)
        return words ("it could not be read whole", "den kunde inte l\xc3\xa4sas i sin helhet");
    if (StateBlock::faultOf (bytes, static_cast<size_t> (got)) != StateBlock::Fault::none)
        return words ("its version is ", "dess version \xc3\xa4r ") + same (juce::String (StateBlock::versionOf (bytes)))
             + words (", where a KVARN sound of ", ", men ett KVARN-ljud p\xc3\xa5 ") + bytesInAll
             + words (" bytes has version ", " byte har version ") + same (juce::String (expected));
    block.replaceAll (bytes, static_cast<size_t> (got));
    return {};
}

// Opens `file` for reading without waiting for a writer (a FIFO) or a device, and takes only a
// regular file: why not, or nothing, with the sound in `block`.
Words readSound (const juce::File& file, juce::MemoryBlock& block)
{
    Descriptor in (::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (in.fd < 0)
        return systemReason (errno);
    struct stat status = {};
    if (::fstat (in.fd, &status) != 0)
        return systemReason (errno);
    if (! S_ISREG (status.st_mode))
        return kindOf (status.st_mode);
    return whyNotASound (in.fd, status.st_size, block);
}

// The file a save writes: a symbolic link's target (followed through every link), so that the
// link stays a link.
juce::File followLinks (juce::File file)
{
    for (int i = 0; i < 40 && file.isSymbolicLink(); ++i)
        file = file.getLinkedTarget();
    return file;
}

// Writes `block` into a new hidden file beside `target` and moves it over `target` when complete,
// so that a failed write leaves the old file as it was. The new file keeps the mode of the one it
// replaces. The hidden name is short, so that any name the file system allows can be saved.
Words replaceWith (const juce::File& target, const juce::MemoryBlock& block, const struct stat* old)
{
    const auto folder = target.getParentDirectory();
    juce::File written;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
    {
        written = folder.getChildFile (".kvarn-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()).paddedLeft ('0', 8));
        fd = ::open (written.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return systemReason (errno);
    }
    if (fd < 0)
        return systemReason (EEXIST);

    int error = 0;
    if (old != nullptr && ::fchmod (fd, old->st_mode & 07777) != 0)
        error = errno;
    size_t done = 0;
    while (error == 0 && done < block.getSize())
    {
        const auto put = ::write (fd, static_cast<const char*> (block.getData()) + done, block.getSize() - done);
        if (put < 0 && errno != EINTR)
            error = errno;
        else if (put == 0)
            error = ENOSPC;
        else if (put > 0)
            done += static_cast<size_t> (put);
    }
    if (error == 0 && ::fsync (fd) != 0)
        error = errno;
    if (::close (fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename (written.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        error = errno;
    if (error != 0)
        ::unlink (written.getFullPathName().toRawUTF8());
    return error != 0 ? systemReason (error) : Words();
}

// The line of a problem with `file`: "Cannot open NAME: " and why.
SoundFiles::Problem problem (const Words& cannot, const juce::File& file, const Words& why)
{
    const auto line = cannot + same (file.getFileName() + ": ") + why;
    return { line.english, line.swedish };
}
} // namespace

SoundFiles::SoundFiles (juce::AudioProcessor& owner, juce::PropertySet& store) : processor (owner), settings (store)
{
    recent.setMaxNumberOfItems (kRecentCount);
    recent.restoreFromString (settings.getValue (kRecentKey));

    const juce::File file (settings.getValue (kFileKey));
    const auto kept = StateBlock::fromText (settings.getValue (kReferenceKey));
    if (settings.getValue (kFileKey).isNotEmpty() && file.existsAsFile() && kept)
    {
        current = file;
        reference = kept->toMemory();
    }
}

SoundFiles::Problem SoundFiles::open (const juce::File& file)
{
    juce::MemoryBlock block;
    const auto why = readSound (file, block);
    if (! why.isEmpty())
        return problem (words ("Cannot open ", "Kan inte \xc3\xb6ppna "), file, why);

    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    remember (file);
    return {};
}

SoundFiles::Problem SoundFiles::save (const juce::File& file)
{
    const auto fail = [&file] (const Words& why) { return problem (words ("Cannot save ", "Kan inte spara "), file, why); };

    const auto target = followLinks (file);
    const auto made = target.getParentDirectory().createDirectory();
    if (made.failed())
        return fail (same (made.getErrorMessage()));

    // Only a sound, or an empty file, is replaced: whatever else has come to stand under the name
    // since it was chosen stays as it is.
    struct stat old = {};
    const bool exists = ::stat (target.getFullPathName().toRawUTF8(), &old) == 0;
    if (exists && ! S_ISREG (old.st_mode))
        return fail (kindOf (old.st_mode));
    if (exists && old.st_size > 0)
    {
        juce::MemoryBlock block;
        if (const auto why = readSound (target, block); ! why.isEmpty())
            return fail (why + words ("; it is left as it is", "; den l\xc3\xa4mnas som den \xc3\xa4r"));
    }

    if (const auto why = replaceWith (target, state(), exists ? &old : nullptr); ! why.isEmpty())
        return fail (why);
    remember (file);
    return {};
}

void SoundFiles::forget()
{
    current = juce::File();
    reference.reset();
    settings.removeValue (kFileKey);
    settings.removeValue (kReferenceKey);
}

bool SoundFiles::modified() const
{
    return current != juce::File() && ! StateBlock::sameSound (state(), reference);
}

juce::String SoundFiles::suggestedName() const
{
    if (current != juce::File())
        return current.getFileNameWithoutExtension();

    const auto block = state();
    const int sound = StateBlock::isWhole (block.getData(), block.getSize()) ? StateBlock::soundIndexOf (block.getData()) : 0;
    // "010   Köl / Rost" as "010 Köl - Rost": one space between words, and no slash in a file name.
    auto words = juce::StringArray::fromTokens (presetName (sound).replace ("/", "-"), false);
    words.removeEmptyStrings();
    const auto name = juce::File::createLegalFileName (words.joinIntoString (" "));
    return name.isNotEmpty() ? name : juce::String ("Sound");
}

void SoundFiles::keepingMark (const std::function<void()>& change)
{
    const bool was = current != juce::File() && ! modified();
    change();
    if (was)
    {
        reference = state();
        settings.setValue (kReferenceKey, reference.toBase64Encoding());
    }
}

void SoundFiles::clearRecent()
{
    recent.clear();
    settings.setValue (kRecentKey, recent.toString());
}

juce::File SoundFiles::folder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile (kFolderName);
}

juce::MemoryBlock SoundFiles::state() const
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void SoundFiles::remember (const juce::File& file)
{
    current = file;
    reference = state(); // as the processor holds it, which is what later saves will compare with
    recent.addFile (file);
    settings.setValue (kFileKey, file.getFullPathName());
    settings.setValue (kReferenceKey, StateBlock::toText (reference));
    settings.setValue (kRecentKey, recent.toString());
}
