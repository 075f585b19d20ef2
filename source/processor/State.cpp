#include "processor/Reactor.h"
#include "processor/StateBlock.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// The state block's layout is StateBlock's; this writes and reads its fields in that order. A block
// that is not whole is ignored.
namespace
{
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
    out.writeInt (StateBlock::kVersion);
    out.writeInt (currentSound.load());

    // One snapshot of the values first, so the block holds each value whole.
    const auto values = readParameters();
    for (const auto value : values)
        out.writeFloat (value);

    out.writeInt (english.load() ? 1 : 0);
    out.writeInt (editorWidth.load());
    jassert (out.getDataSize() == StateBlock::kSize);
}

void Reactor::setStateInformation (const void* data, int sizeInBytes)
{
    if (sizeInBytes < 0 || ! StateBlock::isWhole (data, static_cast<size_t> (sizeInBytes)))
        return;

    juce::MemoryInputStream in (data, static_cast<size_t> (sizeInBytes), false);
    const int version = in.readInt();

    // The first version knew only the eight factory patches.
    const int sound = in.readInt();
    const int lastSound = version == StateBlock::kFirstVersion ? 7 : kNumSounds - 1;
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

    if (version == StateBlock::kVersion)
    {
        english.store (in.readInt() != 0);
        editorWidth.store (std::clamp (in.readInt(), kMinEditorWidth, kMaxEditorWidth));
    }
}
