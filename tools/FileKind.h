#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <string>

// What the programs write, and what a file found where one of them would write looks like.
enum class FileKind
{
    empty,
    wav, // RIFF or RF64
    png,
    stateBlock, // a KVARN sound file: a whole state block
    midi,       // a standard MIDI file, also wrapped in RMID
    mp3,
    flac,
    ogg,
    aiff,
    jpeg,
    text,
    other
};

// What `size` bytes look like, of which `head` holds the first `headSize` (up to 4096 are looked at).
FileKind kindOf (const std::uint8_t* head, size_t headSize, std::int64_t size);

// What the file at `path` looks like by its first bytes and its size, or the system's reason it
// cannot be read (in `error`).
FileKind kindOfFile (const std::string& path, juce::String& error);

// "a MIDI file", "a PNG picture", "a file of 12 bytes" (for `other`, of that size).
juce::String describe (FileKind kind, std::int64_t size = 0);

// What a program writing `kind` calls it: "a WAV", "a PNG", "a KVARN sound file".
juce::String written (FileKind kind);

// The extensions of the formats other than `kind`, which an output of `kind` may not be named
// with: ".mp3 .flac ...".
juce::String otherExtensions (FileKind kind);

// Why an output called `path` must not be written with `kind`, when its extension names another
// audio, MIDI or picture format ("'x.mp3' is named as an MP3 file, but the output is a WAV: name it
// 'x.wav'"), or nothing.
juce::String extensionProblem (const juce::String& path, FileKind kind);

// The whole of an input file of at most `limit` bytes; or nothing, with why in `error` ("is N bytes,
// larger than the 64 MiB allowed", "goes on past ..."), for one that cannot be read or holds more: a larger file is refused by its size
// before any of it is read, an endless one (a device, a pipe) once the limit is passed.
std::optional<juce::MemoryBlock> readInput (const juce::File& file, std::int64_t limit, juce::String& error);

// "64 MiB", "12 KiB", "300 bytes".
juce::String byteCount (std::int64_t bytes);
