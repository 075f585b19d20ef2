#pragma once

#include "engine/Params.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <optional>

// The processor's saved state: a little-endian record with its version first, the built-in sound
// it started from, the 96 values, then (version 2) the faceplate's language and width. No header,
// padding or checksum. Version 2 is written; the first version's shorter block is still read.
//
//   offset  0  int32    version
//           4  int32    built-in sound 0..15 (0..7 in version 1)
//           8  float32  96 values in index order
//         392  int32    1 for an English faceplate (version 2)
//         396  int32    the faceplate's width (version 2)
//
// A block is whole when its size is one of the two and its version the one of that size; nothing
// else is taken. Its text form is the framework's (MemoryBlock::toBase64Encoding): the length in
// decimal, a dot, then six bits to a character, lowest first.
class StateBlock
{
public:
    static constexpr int kVersion = 2;
    static constexpr int kFirstVersion = 1;
    static constexpr size_t kSoundAt = 4;                                // the built-in sound's index
    static constexpr size_t kValuesAt = 8;                               // the first of the 96 values
    static constexpr size_t kValuesEnd = kValuesAt + 4 * gj::kNumParams; // where the values end
    static constexpr size_t kFirstSize = kValuesEnd;                     // a whole version 1 block
    static constexpr size_t kEnglishAt = kValuesEnd;
    static constexpr size_t kWidthAt = kEnglishAt + 4;
    static constexpr size_t kSize = kWidthAt + 4; // a whole version 2 block
    static_assert (kFirstSize == 392 && kSize == 400);

    // The sound itself, what two blocks must share to hold the same sound: the built-in sound it
    // started from and the 96 values, not the faceplate's language or width.
    static constexpr size_t kSoundStart = kSoundAt, kSoundEnd = kValuesEnd;

    // Why some bytes are not a whole block.
    enum class Fault
    {
        none,
        size,   // neither of the two sizes
        version // the size of one version, the version field of another
    };

    static Fault faultOf (const void* data, size_t size);
    static bool isWhole (const void* data, size_t size) { return faultOf (data, size) == Fault::none; }

    // The version a block of `size` bytes has (1 or 2), or 0 for a size no block has.
    static int versionForSize (size_t size);
    // The first field of `data`, which holds at least four bytes.
    static int versionOf (const void* data);

    // A whole block copied from bytes, or nothing.
    static std::optional<StateBlock> fromBytes (const void* data, size_t size);

    // A whole block from `length` characters of its text form, or nothing. Neither the length the
    // text claims nor the text's own length is trusted: the text must be exactly the characters a
    // whole block takes.
    static std::optional<StateBlock> fromText (const char* text, size_t length);
    static std::optional<StateBlock> fromText (const juce::String& text);

    // The text form of any bytes (a whole block's, as the processor saved them).
    static juce::String toText (const void* data, size_t size);
    static juce::String toText (const juce::MemoryBlock& block) { return toText (block.getData(), block.getSize()); }

    // Whether two whole blocks hold the same sound (see kSoundStart).
    static bool sameSound (const void* a, size_t aSize, const void* b, size_t bSize);
    static bool sameSound (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
    {
        return sameSound (a.getData(), a.getSize(), b.getData(), b.getSize());
    }

    // The built-in sound a whole block names, as it is written (unclamped).
    static int soundIndexOf (const void* data);

    const char* data() const { return bytes.data(); }
    size_t size() const { return used; }
    int version() const { return versionOf (bytes.data()); }
    int soundIndex() const { return soundIndexOf (bytes.data()); }
    juce::MemoryBlock toMemory() const { return { bytes.data(), used }; }

private:
    StateBlock() = default;

    std::array<char, kSize> bytes {};
    size_t used = 0;
};
