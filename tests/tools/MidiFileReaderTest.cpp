// The MIDI file reader of kvarn-render, called directly: its times against the framework's own
// reader, and its behaviour on damaged bytes of every kind.
#include "MidiBytes.h"
#include "MidiFileReader.h"
#include "OrderedMidi.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
namespace mb = midi_bytes;

juce::MemoryBlock blockOf (const mb::Bytes& bytes) { return { bytes.data(), bytes.size() }; }

// A type 1 file with a tempo track of many changes (two of them at one tick), and two note tracks
// using running status, a program change, a system exclusive message and meta events between notes.
mb::Bytes busyFile()
{
    std::vector<mb::Event> tempo;
    std::mt19937 random (7);
    for (int i = 0; i < 200; ++i)
    {
        const auto micros = static_cast<std::uint32_t> (250000 + random() % 900000);
        tempo.push_back ({ static_cast<std::uint32_t> (i == 50 ? 0 : random() % 500),
                           { 0xff, 0x51, 0x03, static_cast<std::uint8_t> (micros >> 16), static_cast<std::uint8_t> (micros >> 8),
                             static_cast<std::uint8_t> (micros) } });
    }
    std::vector<mb::Event> first, second;
    for (int i = 0; i < 300; ++i)
    {
        const auto note = static_cast<std::uint8_t> (30 + i % 60);
        first.push_back ({ static_cast<std::uint32_t> (random() % 700), { 0x90, note, 100 } });
        first.push_back ({ static_cast<std::uint32_t> (random() % 300), { note, 0 } }); // running status
        second.push_back ({ static_cast<std::uint32_t> (random() % 900), { 0xc3, static_cast<std::uint8_t> (i % 128) } });
        second.push_back ({ 0, { 0xf0, 0x03, 0x7e, 0x01, 0xf7 } });
        second.push_back ({ 5, { 0xff, 0x01, 0x02, 'h', 'i' } });
        second.push_back ({ static_cast<std::uint32_t> (random() % 200), { 0xb3, 0x01, static_cast<std::uint8_t> (i % 128) } });
    }
    return mb::join ({ mb::header (1, 3, 384), mb::track (tempo), mb::track (first), mb::track (second) });
}
} // namespace

TEST (MidiFileReader, TimesEveryEventAsTheFrameworksReaderDoes)
{
    // The framework's reader is the reference kvarn-render used before it had its own; for a file
    // in ticks per quarter note the seconds must agree to the bit.
    const auto bytes = busyFile();
    juce::String error;
    const auto read = readMidiFile (blockOf (bytes), error);
    ASSERT_TRUE (read) << error;
    EXPECT_EQ (read->tracks, 3);
    const auto& events = read->events;

    juce::MemoryInputStream stream (bytes.data(), bytes.size(), false);
    juce::MidiFile reference;
    ASSERT_TRUE (reference.readFrom (stream));
    reference.convertTimestampTicksToSeconds();
    std::vector<std::pair<const juce::MidiMessage*, int>> expected; // and its track, counted from 1
    for (int t = 0; t < reference.getNumTracks(); ++t)
        for (const auto* holder : *reference.getTrack (t))
            if (! holder->message.isMetaEvent() && ! holder->message.isSysEx())
                expected.emplace_back (&holder->message, t + 1);
    std::stable_sort (expected.begin(), expected.end(), [] (auto a, auto b) { return a.first->getTimeStamp() < b.first->getTimeStamp(); });

    // The 1200 channel messages written, and one note-off put in where a key is struck again
    // while it is held (a note-off and a note-on at one tick, the off written after the on).
    ASSERT_EQ (events.size(), 1201u);
    ASSERT_EQ (expected.size(), events.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& mine = events[i];
        const auto& [message, track] = expected[i];
        ASSERT_EQ (mine.seconds, message->getTimeStamp()) << "event " << i;
        ASSERT_EQ (mine.track, track) << "event " << i;
        ASSERT_EQ (mine.message.getRawDataSize(), message->getRawDataSize()) << "event " << i;
        ASSERT_EQ (std::memcmp (mine.message.getRawData(), message->getRawData(), static_cast<size_t> (mine.message.getRawDataSize())), 0) << "event " << i;
    }
    EXPECT_TRUE (holdsNotes (events));
}

TEST (MidiFileReader, DamagedBytesAreEitherReadSoundlyOrRefusedWithAReason)
{
    // Every cut of a file and a few thousand random changes to it. Whatever the reader accepts has
    // finite, ordered times; whatever it refuses has a reason. (Under the address sanitizer this
    // also shows it never reads outside the bytes.)
    // clang-format off
    const auto seed = mb::join ({ mb::header (1, 2, 96), mb::track ({ { 0, { 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20 } } }),
                                  mb::track ({ { 10, { 0x90, 60, 100 } }, { 20, { 60, 0 } }, { 0, { 0xf0, 0x02, 0x01, 0xf7 } },
                                               { 30, { 0xe0, 0x00, 0x40 } }, { 40, { 0x80, 60, 0 } } }) });
    // clang-format on
    std::vector<mb::Bytes> variants;
    for (size_t length = 0; length <= seed.size(); ++length)
        variants.emplace_back (seed.begin(), seed.begin() + static_cast<std::ptrdiff_t> (length));
    std::mt19937 random (11);
    for (int i = 0; i < 5000; ++i)
    {
        auto bytes = seed;
        for (int changes = 1 + static_cast<int> (random() % 4); changes > 0; --changes)
        {
            const auto at = random() % bytes.size();
            if (random() % 3 == 0)
                bytes.insert (bytes.begin() + static_cast<std::ptrdiff_t> (at), static_cast<std::uint8_t> (random()));
            else
                bytes[at] = static_cast<std::uint8_t> (random());
        }
        variants.push_back (bytes);
    }

    int accepted = 0, refused = 0;
    for (const auto& bytes : variants)
    {
        juce::String error;
        const auto read = readMidiFile (blockOf (bytes), error);
        if (! read)
        {
            ++refused;
            ASSERT_TRUE (error.isNotEmpty());
            continue;
        }
        ++accepted;
        double last = 0.0;
        for (const auto& e : read->events)
        {
            ASSERT_TRUE (std::isfinite (e.seconds));
            ASSERT_GE (e.seconds, last);
            ASSERT_LE (e.message.getRawDataSize(), 3);
            last = e.seconds;
        }
    }
    // Both outcomes occur often enough for the check to mean something.
    EXPECT_GT (accepted, 100);
    EXPECT_GT (refused, 100);
}

TEST (MidiFileReader, ARiffFileIsReadWithinItsBytesWhateverItsChunksClaim)
{
    // An RMID file wraps the standard file in its "data" chunk; a chunk of odd length is followed
    // by a pad byte, which the last chunk of a file may lack (the 21-byte file once read past its end).
    const auto midi = mb::join ({ mb::header (0, 1, 96), mb::track (mb::note (0, 96)) });
    const auto riff = [] (const mb::Bytes& chunks) {
        mb::Bytes out (12 + chunks.size());
        std::memcpy (out.data(), "RIFF\0\0\0\0RMID", 12);
        std::copy (chunks.begin(), chunks.end(), out.begin() + 12);
        const auto size = static_cast<std::uint32_t> (out.size() - 8);
        for (int i = 0; i < 4; ++i)
            out[static_cast<size_t> (4 + i)] = static_cast<std::uint8_t> (size >> (8 * i));
        return out;
    };
    const auto chunk = [] (const char* name, const mb::Bytes& body, std::uint32_t claimed) {
        mb::Bytes out (name, name + 4);
        for (int i = 0; i < 4; ++i)
            out.push_back (static_cast<std::uint8_t> (claimed >> (8 * i)));
        out.insert (out.end(), body.begin(), body.end());
        return out;
    };
    const auto size = static_cast<std::uint32_t> (midi.size());
    const struct
    {
        const char* what;
        mb::Bytes bytes;
        int events; // -1 for refused
    } cases[] = {
        { "odd last chunk without its pad", riff (chunk ("LIST", { 'x' }, 1)), -1 },
        { "odd chunk, pad, then data", riff (mb::join ({ chunk ("LIST", { 'x', 0 }, 1), chunk ("data", midi, size) })), 2 },
        { "data claiming more than is there", riff (chunk ("data", midi, size + 1000)), 2 },
        { "a chunk claiming more than is there", riff (chunk ("LIST", { 'x' }, 0xffffffff)), -1 },
    };
    ASSERT_EQ (cases[0].bytes.size(), 21u);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Exactly the bytes, in a block of their own, so the address sanitizer sees a read past them.
        juce::String error;
        const auto read = readMidiFile (blockOf (c.bytes), error);
        EXPECT_EQ (read ? static_cast<int> (read->events.size()) : -1, c.events) << error;
        if (! read)
        {
            EXPECT_EQ (error, "it does not begin with an MThd header");
        }
    }
}

TEST (MidiFileReader, ABlockFilledInOrderIsTheBufferTheFrameworkWouldBuild)
{
    // kvarn-render fills each block's buffer past the framework's addEvent, whose search for each
    // message's place is quadratic over a block of many; the buffer must be byte for byte the same.
    std::mt19937 random (3);
    juce::MidiBuffer reference, mine;
    int position = 0;
    for (int i = 0; i < 2000; ++i)
    {
        position += static_cast<int> (random() % 3 == 0 ? random() % 40 : 0);
        const auto channel = 1 + static_cast<int> (random() % 16);
        const auto number = static_cast<int> (random() % 128);
        const juce::MidiMessage messages[] = { juce::MidiMessage::noteOn (channel, number, static_cast<juce::uint8> (1 + random() % 127)),
                                               juce::MidiMessage::noteOff (channel, number), juce::MidiMessage::programChange (channel, number),
                                               juce::MidiMessage::pitchWheel (channel, static_cast<int> (random() % 16384)) };
        const auto& m = messages[random() % 4];
        reference.addEvent (m, position);
        appendInOrder (mine, m, position);
    }
    EXPECT_EQ (mine.getNumEvents(), 2000);
    EXPECT_TRUE (mine.data == reference.data);
}
