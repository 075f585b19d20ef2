#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

// MIDI that reaches the audio callback from other threads: the computer keyboard from the message
// thread, the framework's MIDI inputs from their own. A message waits, with the time it arrived,
// in room made once; the callback takes what arrived since its last block and places it in the
// block as the framework's MidiMessageCollector does: the messages keep the spacing they arrived
// with, the last block's length back from this block's end; where more time has passed than a
// block lasts they are squeezed into it, and what arrived more than 32 blocks' time ago is dropped.
//
// The callback never waits: the threads that add wait only for each other. A message that comes
// while the room is full is dropped, and so is one of more than three bytes, which the instrument
// does not hear.
class MidiQueue
{
public:
    static constexpr int kRoom = 4096; // messages waiting at once

    // Any thread: a message stamped with its arrival, in seconds of the framework's clock
    // (Time::getMillisecondCounterHiRes() / 1000), as the framework's MIDI inputs stamp theirs.
    void add (const juce::MidiMessage& message);

    // The callback's side, one thread at a time, with the clock's time in milliseconds.
    // A start at `sampleRate`: what waits is dropped, and the next block follows `nowMs`.
    void reset (double sampleRate, double nowMs);
    // What arrived since the last block, added to `midi` in a block of `numSamples`, while `midi`
    // holds at most `room` bytes (MidiBuffer::ensureSize): nothing is allocated.
    void takeBlock (juce::MidiBuffer& midi, int numSamples, int room, double nowMs);

private:
    struct Message
    {
        double seconds = 0.0;
        std::uint8_t bytes[3] {};
        std::uint8_t size = 0;
    };

    juce::CriticalSection adding; // among the threads that add
    juce::AbstractFifo fifo { kRoom + 1 };
    std::array<Message, kRoom + 1> messages {};

    double sampleRate = 44100.0;
    double lastBlockMs = 0.0;
};
