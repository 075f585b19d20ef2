#include "processor/Reactor.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// The state block: version, sound index, the 96 values, then (version 2) language and editor width.
// Little-endian throughout, no header or checksum: a block of the wrong size or version is ignored.
namespace
{
constexpr int kVersion = 2;
constexpr int kVersion1Size = 8 + 4 * gj::kNumParams;
constexpr int kVersion2Size = kVersion1Size + 8;
static_assert (kVersion1Size == Reactor::kFirstStateSize && kVersion2Size == Reactor::kStateSize);

// NaN or infinity: all exponent bits set. Tested on the bit pattern, which no optimisation of
// floating-point comparisons can fold away.
bool isNonFinite (float value)
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof bits);
    return (bits & 0x7f800000u) == 0x7f800000u;
}
} // namespace

void Reactor::getStateInformation (juce::MemoryBlock& destination)
{
    juce::MemoryOutputStream out (destination, false);
    out.writeInt (kVersion);
    out.writeInt (currentSound.load());

    // One snapshot of the values first, so the block holds each value whole.
    const auto values = readParameters();
    for (const auto value : values)
        out.writeFloat (value);

    out.writeInt (english.load() ? 1 : 0);
    out.writeInt (editorWidth.load());
}

bool Reactor::isStateBlock (const void* data, int sizeInBytes)
{
    if (data == nullptr || (sizeInBytes != kVersion1Size && sizeInBytes != kVersion2Size))
        return false;
    const auto version = static_cast<int> (juce::ByteOrder::littleEndianInt (data));
    return (version == 1 && sizeInBytes == kVersion1Size) || (version == 2 && sizeInBytes == kVersion2Size);
}

void Reactor::setStateInformation (const void* data, int sizeInBytes)
{
    if (! isStateBlock (data, sizeInBytes))
        return;

    juce::MemoryInputStream in (data, static_cast<size_t> (sizeInBytes), false);
    const int version = in.readInt();

    // Version 1 knew only the eight factory patches.
    const int sound = in.readInt();
    const int lastSound = version == 1 ? 7 : kNumSounds - 1;
    currentSound.store (std::clamp (sound, 0, lastSound));

    // A value the parameter already holds is left as it is: writing it again would pass a matrix
    // depth through 0..1 and back, and a host that saves, restores and saves again would get
    // different bytes.
    for (auto* parameter : params)
    {
        const float value = in.readFloat();
        if (! isNonFinite (value) && value != parameter->get())
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    if (version == 2)
    {
        english.store (in.readInt() != 0);
        editorWidth.store (std::clamp (in.readInt(), kMinEditorWidth, kMaxEditorWidth));
    }
}
