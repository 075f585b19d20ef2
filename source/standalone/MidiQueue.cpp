#include "standalone/MidiQueue.h"

#include <algorithm>

void MidiQueue::add (const juce::MidiMessage& message)
{
    const int size = message.getRawDataSize();
    if (size < 1 || size > 3)
        return;
    const juce::ScopedLock held (adding);
    const auto write = fifo.write (1); // nothing where the room is full
    write.forEach ([&] (int index) {
        auto& waiting = messages[static_cast<size_t> (index)];
        waiting.seconds = message.getTimeStamp();
        std::copy_n (message.getRawData(), size, waiting.bytes);
        waiting.size = static_cast<std::uint8_t> (size);
    });
}

void MidiQueue::reset (double rate, double nowMs)
{
    sampleRate = rate > 0.0 ? rate : 44100.0;
    lastBlockMs = nowMs;
    fifo.finishedRead (fifo.getNumReady());
}

void MidiQueue::takeBlock (juce::MidiBuffer& midi, int numSamples, int room, double nowMs)
{
    if (numSamples <= 0)
        return;
    const double since = lastBlockMs;
    lastBlockMs = nowMs;
    const int waiting = fifo.getNumReady();
    if (waiting == 0)
        return;

    // The time since the last block, in samples: squeezed into this block where it is longer,
    // and only its latest 32 blocks' worth kept.
    int span = juce::jmax (1, juce::roundToInt ((nowMs - since) * 0.001 * sampleRate));
    const int skipped = juce::jmax (0, span - (numSamples << 5));
    span -= skipped;
    const auto read = fifo.read (waiting);
    read.forEach ([&] (int index) {
        const auto& message = messages[static_cast<size_t> (index)];
        // Its sample counted from the last block, as the collector counts it when it arrives.
        const auto arrived = static_cast<juce::int64> (juce::jlimit (-1.0e9, 1.0e9, (message.seconds - 0.001 * since) * sampleRate)) - skipped;
        if (skipped > 0 && arrived < 0)
            return;
        const auto place = span > numSamples ? (arrived * ((numSamples << 10) / span)) >> 10 : arrived + numSamples - span;
        // A stored event takes its bytes, its sample and its length; what has no room is dropped.
        const auto needed = static_cast<int> (message.size + sizeof (juce::int32) + sizeof (juce::uint16));
        if (midi.data.size() + needed > room)
            return;
        midi.addEvent (message.bytes, message.size, static_cast<int> (juce::jlimit<juce::int64> (0, numSamples - 1, place)));
    });
}
