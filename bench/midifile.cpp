// kvarn-render's reading of a MIDI file and the feeding of a block's messages to the processor,
// against the length of the file: both must grow in proportion to it. The hostile case of each: one
// key struck again and again without a note-off (each re-strike gets a note-off put in), and every
// event of a file in one block.
#include "MidiFileReader.h"
#include "OrderedMidi.h"
#include "processor/Reactor.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
// A format 0 file of `count` note-ons of middle C in running status, `delta` ticks apart.
juce::MemoryBlock restruckKey (int count, int delta)
{
    juce::MemoryOutputStream body;
    for (int i = 0; i < count; ++i)
    {
        body.writeByte (static_cast<char> (delta));
        if (i == 0)
            body.writeByte (static_cast<char> (0x90));
        body.writeByte (60);
        body.writeByte (100);
    }
    for (const int byte : { 0x00, 0xff, 0x2f, 0x00 })
        body.writeByte (static_cast<char> (byte));
    juce::MemoryOutputStream file;
    file.write ("MThd", 4);
    for (const int byte : { 0, 0, 0, 6, 0, 0, 0, 1, 0, 96 })
        file.writeByte (static_cast<char> (byte));
    file.write ("MTrk", 4);
    file.writeIntBigEndian (static_cast<int> (body.getDataSize()));
    file.write (body.getData(), body.getDataSize());
    return file.getMemoryBlock();
}

void ReadRestruckKey (benchmark::State& state)
{
    const auto file = restruckKey (static_cast<int> (state.range (0)), 1);
    for (auto _ : state)
    {
        juce::String error;
        benchmark::DoNotOptimize (readMidiFile (file, error));
    }
    state.SetItemsProcessed (state.iterations() * state.range (0));
}
BENCHMARK (ReadRestruckKey)->Arg (20000)->Arg (80000)->Arg (320000)->Unit (benchmark::kMillisecond);

// Every event of the file in the first block, filled as kvarn-render fills it and played.
void OneBlockOfManyEvents (benchmark::State& state)
{
    juce::String error;
    const auto read = readMidiFile (restruckKey (static_cast<int> (state.range (0)), 0), error);
    Reactor reactor;
    reactor.setPlayConfigDetails (0, 2, 48000.0, 512);
    reactor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        midi.clear();
        for (const auto& e : read->events)
            appendInOrder (midi, e.message, 0);
        reactor.processBlock (buffer, midi);
    }
    state.SetItemsProcessed (state.iterations() * static_cast<juce::int64> (read->events.size()));
}
BENCHMARK (OneBlockOfManyEvents)->Arg (20000)->Arg (80000)->Arg (320000)->Unit (benchmark::kMillisecond);
} // namespace
