#include "OrderedMidi.h"

#include <cstring>

// In the framework's own layout (sample position, size, bytes) the message is put at the end at
// once. The layout is checked once against addEvent itself, and addEvent is used where it differs.
void appendInOrder (juce::MidiBuffer& midi, const juce::MidiMessage& message, int position)
{
    // clang-format off
    const auto append = [] (juce::MidiBuffer& buffer, const juce::uint8* bytes, int size, int at)
    {
        const auto end = buffer.data.size();
        buffer.data.insertMultiple (end, 0, 6 + size);
        auto* d = buffer.data.begin() + end;
        juce::writeUnaligned<juce::int32> (d, at);
        juce::writeUnaligned<juce::uint16> (d + 4, static_cast<juce::uint16> (size));
        std::memcpy (d + 6, bytes, static_cast<size_t> (size));
    };
    static const bool layoutKnown = [&append]
    {
        const juce::uint8 on[] = { 0x91, 60, 100 }, program[] = { 0xc2, 7 };
        juce::MidiBuffer reference, mine;
        for (const auto at : { 0, 7, 7, 300 })
        {
            reference.addEvent (on, 3, at);
            reference.addEvent (program, 2, at);
            append (mine, on, 3, at);
            append (mine, program, 2, at);
        }
        return reference.data == mine.data;
    }();
    // clang-format on
    if (layoutKnown)
        append (midi, message.getRawData(), message.getRawDataSize(), position);
    else
        midi.addEvent (message, position);
}
