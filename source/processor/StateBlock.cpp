/*
 * Checks, decodes and compares saved-state bytes. Both ways of making a block, from bytes and from
 * text, end only when the same wholeness test passes, so a block handed out has a known size and
 * that size's version. The size is judged first, since it decides which version to expect.
 */
#include "processor/StateBlock.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace
{
std::int32_t wordAt (const void* data, size_t offset)
{
    return static_cast<std::int32_t> (juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + offset));
}

// A character's six bits in the text form's alphabet, or -1 for one outside it.
int sextet (char c)
{
    if (c == '.')
        return 0;
    if (c >= 'A' && c <= 'Z')
        return 1 + (c - 'A');
    if (c >= 'a' && c <= 'z')
        return 27 + (c - 'a');
    if (c >= '0' && c <= '9')
        return 53 + (c - '0');
    return c == '+' ? 63 : -1;
}
} // namespace

int StateBlock::versionForSize (size_t size)
{
    return size == kSize ? kVersion : size == kFirstSize ? kFirstVersion
                                                         : 0;
}

int StateBlock::versionOf (const void* data) { return wordAt (data, 0); }

int StateBlock::soundIndexOf (const void* data) { return wordAt (data, kSoundAt); }

StateBlock::Fault StateBlock::faultOf (const void* data, size_t size)
{
    const int expected = versionForSize (size);
    // Comes before the version is read, because versionOf takes four bytes from `data`.
    if (data == nullptr || expected == 0)
        return Fault::size;
    return versionOf (data) == expected ? Fault::none : Fault::version;
}

std::optional<StateBlock> StateBlock::fromBytes (const void* data, size_t size)
{
    if (! isWhole (data, size))
        return std::nullopt;
    StateBlock block;
    // Fits, since a whole block is 392 or 400 bytes and the array holds 400; after the shorter one
    // the last eight stay zero.
    std::memcpy (block.bytes.data(), data, size);
    block.used = size;
    return block;
}

std::optional<StateBlock> StateBlock::fromText (const char* text, size_t length)
{
    if (text == nullptr)
        return std::nullopt;

    StateBlock block;
    size_t start = 0;
    for (const size_t size : { kSize, kFirstSize })
    {
        const auto head = std::to_string (size) + ".";
        // Rounds up to whole characters: 400 bytes are 3200 bits, so (3200 + 5) / 6 = 534
        // characters, and with "400." the text must be 538 long.
        const auto characters = (size * 8 + 5) / 6;
        if (length == head.size() + characters && std::equal (head.begin(), head.end(), text))
        {
            block.used = size;
            start = head.size();
        }
    }
    if (block.used == 0)
        return std::nullopt;

    // Bits wait here until they fill a byte: after two characters 12 are held, the low 8 go out
    // and 4 stay, below the next character's.
    std::uint32_t bits = 0;
    int held = 0;
    size_t written = 0;
    for (const auto* c = text + start; c != text + length; ++c)
    {
        const int value = sextet (*c);
        if (value < 0)
            return std::nullopt;
        bits |= static_cast<std::uint32_t> (value) << held;
        held += 6;
        // The bits past the block's end, which fill its last character, are left.
        for (; held >= 8 && written < block.used; held -= 8, bits >>= 8)
            block.bytes[written++] = static_cast<char> (bits & 0xff);
    }
    if (! block.isWhole (block.bytes.data(), block.used))
        return std::nullopt;
    return block;
}

std::optional<StateBlock> StateBlock::fromText (const juce::String& text)
{
    return fromText (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::String StateBlock::toText (const void* data, size_t size)
{
    return juce::MemoryBlock (data, size).toBase64Encoding();
}

bool StateBlock::sameSound (const void* a, size_t aSize, const void* b, size_t bSize)
{
    // Two damaged blocks never count as the same, while a version 1 and a version 2 block can.
    // Values are compared as bytes, so 0.0 and -0.0 differ.
    return isWhole (a, aSize) && isWhole (b, bSize)
        && std::memcmp (static_cast<const char*> (a) + kSoundStart, static_cast<const char*> (b) + kSoundStart, kSoundEnd - kSoundStart) == 0;
}
