/*
 * Recognises a file by its leading bytes, words the result for messages, checks an output's name
 * against its format, and reads input files up to a byte limit. kindOfFile reads at most 4096
 * bytes and passes them, with the size from fstat, to kindOf, which tries the signatures in turn
 * and falls back to text or other. The kind then selects a row of kNames, from which the
 * describing and naming functions take their words and extensions. readInput stands apart from
 * recognition and returns the contents whole or not at all. Both readers report failure through
 * `error`, close their descriptor on each way out, and keep no state between calls.
 */
#include "FileKind.h"

#include "processor/StateBlock.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// What each kind is called, as found and as written, and the extensions that promise it.
struct KindName
{
    FileKind kind;
    const char* found;
    // Empty for the kinds that are recognised but have no wording as an output.
    const char* written;
    // Lower case, without dots, separated by spaces. The first one is what extensionProblem
    // suggests as the new ending.
    const char* extensions;
};

// clang-format off
const KindName kNames[] = {
    { FileKind::empty,      "an empty file",  "",              "" },
    { FileKind::wav,        "a WAV file",     "a WAV",         "wav" },
    { FileKind::png,        "a PNG picture",  "a PNG",         "png" },
    { FileKind::stateBlock, "a KVARN sound file", "a KVARN sound file", "kvarn" },
    { FileKind::midi,       "a MIDI file",    "",              "mid midi" },
    { FileKind::mp3,        "an MP3 file",    "",              "mp3" },
    { FileKind::flac,       "a FLAC file",    "",              "flac" },
    { FileKind::ogg,        "an Ogg file",    "",              "ogg opus" },
    { FileKind::aiff,       "an AIFF file",   "",              "aif aiff" },
    { FileKind::jpeg,       "a JPEG picture", "",              "jpg jpeg" },
    { FileKind::text,       "a text file",    "",              "" },
};
// clang-format on

const KindName* nameOf (FileKind kind)
{
    for (const auto& n : kNames)
        if (n.kind == kind)
            return &n;
    return nullptr;
}

bool startsWith (const std::uint8_t* head, size_t headSize, size_t at, const char* bytes, size_t count)
{
    // The length is tested first, so memcmp stays within the bytes that were read.
    return headSize >= at + count && std::memcmp (head + at, bytes, count) == 0;
}

// No zero byte, no control character but the usual white space and escape, and valid UTF-8 (a
// character cut at the end of what was read aside).
bool looksLikeText (const std::uint8_t* head, size_t headSize)
{
    for (size_t i = 0; i < headSize;)
    {
        const auto c = head[i];
        if (c < 0x20 && std::strchr ("\t\n\r\f\v\x1b", c) == nullptr)
            return false;
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        size_t length = 0; // of the UTF-8 sequence this byte begins
        if ((c & 0xe0) == 0xc0)
            length = 2;
        else if ((c & 0xf0) == 0xe0)
            length = 3;
        else if ((c & 0xf8) == 0xf0)
            length = 4;
        // Length 0 means a stray continuation byte (0x80 to 0xbf) or a byte from 0xf8 up. 0xc0 and
        // 0xc1 could only begin an overlong form of an ASCII character.
        if (length == 0 || c == 0xc0 || c == 0xc1)
            return false;
        // Continuation bytes beyond the head are not tested: with 0xc3 as byte 4095 of 4096, k = 1
        // points past the end, and the character passes as cut off by the read.
        for (size_t k = 1; k < length; ++k)
            if (i + k < headSize && (head[i + k] & 0xc0) != 0x80)
                return false;
        i += length;
    }
    return true;
}
} // namespace

FileKind kindOf (const std::uint8_t* head, size_t headSize, std::int64_t size)
{
    if (size == 0)
        return FileKind::empty;
    // strlen measures the signature, so one that contains a zero byte could not be given this way.
    const auto at = [&] (size_t offset, const char* bytes) { return startsWith (head, headSize, offset, bytes, std::strlen (bytes)); };
    // RIFF alone does not settle the format: bytes 4 to 7 hold a length, and the form type at byte
    // 8 tells WAVE from RMID below.
    if ((at (0, "RIFF") || at (0, "RF64")) && at (8, "WAVE"))
        return FileKind::wav;
    if (at (0, "MThd") || (at (0, "RIFF") && at (8, "RMID")))
        return FileKind::midi;
    if (at (0, "\x89PNG\r\n\x1a\n"))
        return FileKind::png;
    // A state block is judged as a whole, so it is tried only when the head is the entire file;
    // through kindOfFile that means at most 4096 bytes. A negative size is ruled out before the
    // cast would turn it into a huge one.
    if (size >= 0 && static_cast<size_t> (size) == headSize && StateBlock::isWhole (head, headSize))
        return FileKind::stateBlock;
    if (at (0, "fLaC"))
        return FileKind::flac;
    if (at (0, "OggS"))
        return FileKind::ogg;
    if (at (0, "FORM") && (at (8, "AIFF") || at (8, "AIFC")))
        return FileKind::aiff;
    if (at (0, "\xff\xd8\xff"))
        return FileKind::jpeg;
    // Either an ID3 tag or a bare frame, which starts with eleven set bits: 0xff 0xfb matches,
    // since 0xfb & 0xe0 is 0xe0. JPEG's 0xff 0xd8 does not, as 0xd8 & 0xe0 is 0xc0.
    if (at (0, "ID3") || (headSize >= 2 && head[0] == 0xff && (head[1] & 0xe0) == 0xe0))
        return FileKind::mp3;
    return looksLikeText (head, headSize) ? FileKind::text : FileKind::other;
}

FileKind kindOfFile (const std::string& path, juce::String& error)
{
    const int descriptor = open (path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    struct stat st = {};
    if (descriptor < 0 || fstat (descriptor, &st) != 0)
    {
        // The message is taken before close, which may change errno.
        error = juce::String::fromUTF8 (std::strerror (errno));
        if (descriptor >= 0)
            close (descriptor);
        return FileKind::other;
    }
    std::uint8_t head[4096];
    size_t got = 0;
    // One read may return fewer bytes than asked for, so reading goes on until the head is full or
    // nothing more comes.
    while (got < sizeof (head))
    {
        const auto n = read (descriptor, head + got, sizeof (head) - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t> (n);
    }
    close (descriptor);
    return kindOf (head, got, st.st_size);
}

juce::String describe (FileKind kind, std::int64_t size)
{
    // FileKind::other has no row in the table, so it is described by its size instead.
    const auto* name = nameOf (kind);
    return name != nullptr ? juce::String (name->found) : "a file of " + juce::String (size) + " bytes";
}

juce::String written (FileKind kind) { return nameOf (kind)->written; }

juce::String otherExtensions (FileKind kind)
{
    juce::StringArray found;
    for (const auto& named : kNames)
        if (named.kind != kind)
            for (const auto& extension : juce::StringArray::fromTokens (named.extensions, false))
                found.add ("." + extension);
    return found.joinIntoString (" ");
}

juce::String extensionProblem (const juce::String& path, FileKind kind)
{
    // The extension of the last name in the path; a hidden file's leading dot begins no extension.
    const auto name = path.fromLastOccurrenceOf ("/", false, false).trimCharactersAtStart (".");
    // Without a dot there is no extension to object to. '.wav' ends here too, its leading dot
    // having been trimmed.
    if (! name.containsChar ('.'))
        return {};
    // Lower case makes 'Take.MP3' match 'mp3'. The length is unchanged, so the same number of
    // characters can be cut from the original path below, giving 'Take.wav' for a WAV.
    const auto extension = name.fromLastOccurrenceOf (".", false, false).toLowerCase();
    const auto* own = nameOf (kind);
    for (const auto& named : kNames)
    {
        if (named.kind == kind || ! juce::StringArray::fromTokens (named.extensions, false).contains (extension))
            continue;
        // Indexing an empty StringArray gives an empty string, so a kind without extensions leads
        // to the general advice.
        const juce::String ownExtension = juce::StringArray::fromTokens (own->extensions, false)[0];
        const auto rename = ownExtension.isEmpty() ? juce::String ("give it another name")
                                                   : "name it '" + path.dropLastCharacters (extension.length()) + ownExtension + "'";
        return "'" + path + "' is named as " + named.found + ", but the output is " + own->written + ": " + rename;
    }
    return {};
}

juce::String byteCount (std::int64_t bytes)
{
    // A unit is used only when it divides the count exactly, the largest first: 12288 becomes '12
    // KiB', while 1536 stays '1536 bytes'.
    if (bytes >= (std::int64_t (1) << 30) && bytes % (std::int64_t (1) << 30) == 0)
        return juce::String (bytes >> 30) + " GiB";
    if (bytes >= (1 << 20) && bytes % (1 << 20) == 0)
        return juce::String (bytes >> 20) + " MiB";
    if (bytes >= (1 << 10) && bytes % (1 << 10) == 0)
        return juce::String (bytes >> 10) + " KiB";
    return juce::String (bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::optional<juce::MemoryBlock> readInput (const juce::File& file, std::int64_t limit, juce::String& error)
{
    const auto path = file.getFullPathName().toStdString();
    int descriptor;
    do
        descriptor = open (path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    while (descriptor < 0 && errno == EINTR);
    struct stat st = {};
    if (descriptor < 0 || fstat (descriptor, &st) != 0)
    {
        error = "cannot be read: " + juce::String::fromUTF8 (std::strerror (errno));
        if (descriptor >= 0)
            close (descriptor);
        return std::nullopt;
    }
    if (S_ISDIR (st.st_mode))
    {
        close (descriptor);
        error = "is a folder";
        return std::nullopt;
    }
    // Only a regular file's size is known beforehand. Pipes and devices go on to the loop, which
    // enforces the limit as it reads.
    if (S_ISREG (st.st_mode) && st.st_size > limit)
    {
        close (descriptor);
        error = "is " + juce::String (static_cast<std::int64_t> (st.st_size)) + " bytes, larger than the " + byteCount (limit) + " allowed";
        return std::nullopt;
    }

    // One byte past the limit tells a stream that holds too much from one that holds just enough.
    juce::MemoryBlock bytes (static_cast<size_t> (S_ISREG (st.st_mode) ? st.st_size : 0));
    size_t got = 0;
    for (;;)
    {
        // A full buffer is not yet the end: a regular file may have grown since fstat, so the
        // buffer is enlarged and read again until read returns 0.
        if (got == bytes.getSize())
        {
            if (static_cast<std::int64_t> (got) > limit)
                break;
            // Doubles from at least 65536 but stops at limit + 1. With a limit of 100000 a pipe
            // gets 65536 bytes, then 100001; filling those proves it too long. Here got <= limit,
            // so there is always room for at least one more byte, and setSize keeps what was
            // already read.
            bytes.setSize (std::min<size_t> (std::max<size_t> (2 * got, 65536), static_cast<size_t> (limit) + 1));
        }
        const auto n = read (descriptor, static_cast<char*> (bytes.getData()) + got, bytes.getSize() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            error = "cannot be read: " + juce::String::fromUTF8 (std::strerror (errno));
            close (descriptor);
            return std::nullopt;
        }
        if (n == 0)
            break;
        got += static_cast<size_t> (n);
    }
    close (descriptor);
    if (static_cast<std::int64_t> (got) > limit)
    {
        error = "goes on past the " + byteCount (limit) + " allowed";
        return std::nullopt;
    }
    // Cuts off the spare room, so the block's size is the number of bytes read.
    bytes.setSize (got);
    return bytes;
}
