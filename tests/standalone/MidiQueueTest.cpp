#include "standalone/MidiQueue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
constexpr double kRate = 1000.0;   // a sample a millisecond
constexpr double kLastMs = 5000.0; // when the block before came
constexpr int kBufferRoom = 1 << 16;

// Message i is a note-on of note i; what a block holds, as (note, sample) in its order.
using Placed = std::vector<std::pair<int, int>>;

Placed placed (const juce::MidiBuffer& midi)
{
    Placed all;
    for (const auto event : midi)
        all.emplace_back (event.data[1], event.samplePosition);
    return all;
}

juce::MidiMessage noteAt (int note, double ms)
{
    return juce::MidiMessage (juce::MidiMessage::noteOn (1, note, static_cast<juce::uint8> (100)), (kLastMs + ms) * 0.001);
}
} // namespace

// The messages that arrived since the last block are placed as the framework's collector places
// them: their spacing kept and ending the last block's length before this block's end; squeezed
// into a block shorter than the time that passed; only the latest 32 blocks' time kept.
TEST (MidiQueue, PlacesWhatArrivedSinceTheLastBlockAsTheCollectorDoes)
{
    // Arrivals half a millisecond past a whole one, so that no rounding of the stamps decides.
    struct Case
    {
        const char* what;
        int block;
        double elapsedMs;
        std::vector<double> arrivals; // ms after the last block
        Placed expected;
    };
    const Case cases[] = {
        { "a block as long as the time since the last", 10, 10.0, { 0.5, 3.5, 3.7, 9.5 }, { { 0, 0 }, { 1, 3 }, { 2, 3 }, { 3, 9 } } },
        { "a block longer than the time since the last: toward its end", 10, 4.0, { 1.5, 3.5 }, { { 0, 7 }, { 1, 9 } } },
        { "stamped before the last block was taken", 10, 10.0, { -2.5, 0.5 }, { { 0, 0 }, { 1, 0 } } },
        { "four blocks' time squeezed into one", 10, 40.0, { 0.5, 20.5, 39.5 }, { { 0, 0 }, { 1, 5 }, { 2, 9 } } },
        { "beyond 32 blocks' time dropped", 10, 1000.0, { 100.5, 680.5, 900.5, 999.5 }, { { 1, 0 }, { 2, 6 }, { 3, 9 } } },
    };
    for (const auto& c : cases)
    {
        MidiQueue queue;
        queue.reset (kRate, kLastMs);
        for (size_t i = 0; i < c.arrivals.size(); ++i)
            queue.add (noteAt (static_cast<int> (i), c.arrivals[i]));
        juce::MidiBuffer midi;
        queue.takeBlock (midi, c.block, kBufferRoom, kLastMs + c.elapsedMs);
        EXPECT_EQ (placed (midi), c.expected) << c.what;

        midi.clear();
        queue.takeBlock (midi, c.block, kBufferRoom, kLastMs + c.elapsedMs + 10.0);
        EXPECT_TRUE (midi.isEmpty()) << c.what << ": each message is taken once";
    }
}

// The queue's room and the block's room are fixed: what does not fit is dropped, as is a message
// longer than three bytes; a start drops whatever waits.
TEST (MidiQueue, DropsWhatHasNoRoomAndWhatWaitsAtAStart)
{
    MidiQueue queue;
    queue.reset (kRate, kLastMs);
    for (int i = 0; i < MidiQueue::kRoom + 10; ++i)
        queue.add (noteAt (i % 128, 1.5));
    juce::MidiBuffer midi;
    queue.takeBlock (midi, 10, kBufferRoom, kLastMs + 10.0);
    EXPECT_EQ (midi.getNumEvents(), MidiQueue::kRoom);

    const juce::uint8 sysex[] { 0x7e, 0x7f, 0x06, 0x01 };
    for (const auto& message : { juce::MidiMessage (0xf8, 1.0), juce::MidiMessage::programChange (1, 5),
                                 juce::MidiMessage::createSysExMessage (sysex, sizeof sysex), noteAt (60, 11.5) })
        queue.add (juce::MidiMessage (message, (kLastMs + 11.5) * 0.001));
    midi.clear();
    queue.takeBlock (midi, 10, kBufferRoom, kLastMs + 20.0);
    std::vector<int> sizes;
    for (const auto event : midi)
        sizes.push_back (event.numBytes);
    EXPECT_EQ (sizes, (std::vector<int> { 1, 2, 3 })) << "the system exclusive is dropped";

    // Room for two stored note-ons: each takes its three bytes, its sample and its length.
    for (int i = 0; i < 3; ++i)
        queue.add (noteAt (i, 21.5));
    midi.clear();
    queue.takeBlock (midi, 10, 2 * (3 + 6), kLastMs + 30.0);
    EXPECT_EQ (placed (midi), (Placed { { 0, 1 }, { 1, 1 } }));

    queue.add (noteAt (1, 31.5));
    queue.reset (kRate, kLastMs + 40.0);
    midi.clear();
    queue.takeBlock (midi, 10, kBufferRoom, kLastMs + 50.0);
    EXPECT_TRUE (midi.isEmpty());
}

// Two threads add (the message thread's keyboard and a MIDI input's thread) while a third takes
// blocks: every message arrives once, whole and in its thread's order.
TEST (MidiQueue, TakesEveryMessageOfTwoAddingThreadsOnceAndInOrder)
{
    constexpr int kEach = 100000;
    MidiQueue queue;
    queue.reset (kRate, juce::Time::getMillisecondCounterHiRes());
    std::atomic<int> added { 0 }, taken { 0 }, adding { 2 };
    std::atomic<bool> go { false }, stuck { false };
    const auto adder = [&] (int channel) {
        while (! go)
            std::this_thread::yield();
        for (int i = 0; i < kEach && ! stuck; ++i)
        {
            // Never more waiting than the room holds, however late the taking: nothing is dropped.
            // Where messages are lost the taking never catches up, and adding stops.
            for (const auto since = juce::Time::getMillisecondCounter(); ! stuck && added - taken > MidiQueue::kRoom - 8;)
            {
                std::this_thread::yield();
                if (juce::Time::getMillisecondCounter() - since > 5000)
                    stuck = true;
            }
            // The count in both data bytes, so that a message made of two is seen.
            const auto count = static_cast<juce::uint8> (i % 128);
            queue.add (juce::MidiMessage (0x90 | (channel - 1), count, count, juce::Time::getMillisecondCounterHiRes() * 0.001));
            ++added;
        }
        --adding;
    };

    std::vector<int> next (2, 0);
    int torn = 0, outOfOrder = 0;
    juce::MidiBuffer midi;
    midi.ensureSize (kBufferRoom);
    const auto take = [&] {
        midi.clear();
        queue.takeBlock (midi, 1000, kBufferRoom, juce::Time::getMillisecondCounterHiRes());
        for (const auto event : midi)
        {
            const auto thread = static_cast<size_t> (event.data[0] & 1);
            torn += event.data[1] != event.data[2] || (event.data[0] & 0x0e) != 0 ? 1 : 0;
            outOfOrder += event.data[1] != next[thread] % 128 ? 1 : 0;
            ++next[thread];
        }
        taken += midi.getNumEvents();
    };
    std::thread first (adder, 1), second (adder, 2);
    go = true;
    while (adding > 0)
        take();
    first.join();
    second.join();
    take();
    EXPECT_FALSE (stuck) << "messages were lost";
    EXPECT_EQ (next, (std::vector<int> { kEach, kEach }));
    EXPECT_EQ (torn, 0);
    EXPECT_EQ (outOfOrder, 0);
}
