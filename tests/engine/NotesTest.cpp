#include "engine/Notes.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using gj::MidiBytes;

// Messages as a sender's bytes, channels 1..16.
MidiBytes on (int note, int velocity, int channel = 1)
{
    return { std::uint8_t (0x90 + channel - 1), std::uint8_t (note), std::uint8_t (velocity) };
}

MidiBytes off (int note, int channel = 1)
{
    return { std::uint8_t (0x80 + channel - 1), std::uint8_t (note), 0 };
}

MidiBytes controller (int channel, int number, int value)
{
    return { std::uint8_t (0xb0 + channel - 1), std::uint8_t (number), std::uint8_t (value) };
}

MidiBytes allNotesOff (int channel) { return controller (channel, 123, 0); }
MidiBytes allSoundOff (int channel) { return controller (channel, 120, 0); }

MidiBytes pitchWheel (int channel, int position)
{
    return { std::uint8_t (0xe0 + channel - 1), std::uint8_t (position & 127), std::uint8_t (position >> 7) };
}

std::vector<int> heldNotes (const gj::NoteList& list)
{
    return { list.notes.begin(), list.notes.begin() + list.noteCount };
}

// The note list and the voice it plays, as the processor holds them.
struct Keys
{
    gj::Engine engine;
    gj::NoteList list;

    void play (const MidiBytes& message) { list.apply (engine, message); }
};

// A sequence of messages. Before the last one the engine's attack flag is cleared, so that the
// case shows whether that last message restarted the attack.
struct NoteCase
{
    const char* name;
    std::vector<MidiBytes> messages;
    std::vector<int> held;
    bool gate;
    bool attackRestarted;
    double targetNote;
    int velocity; // of the note the voice plays, 0..127
};

// Shown by its name, so test listings stay readable and the same from run to run.
void PrintTo (const NoteCase& c, std::ostream* os)
{
    *os << c.name;
}

class NoteList : public ::testing::TestWithParam<NoteCase>
{
};
} // namespace

TEST_P (NoteList, LastNotePriorityWithEachKeysOwnVelocity)
{
    const auto& c = GetParam();
    Keys keys;

    for (size_t i = 0; i < c.messages.size(); ++i)
    {
        if (i + 1 == c.messages.size())
            keys.engine.adjust ([] (gj::EngineState& s) { s.attack = false; });
        keys.play (c.messages[i]);
    }

    EXPECT_EQ (heldNotes (keys.list), c.held);
    EXPECT_EQ (keys.engine.state().gate, c.gate);
    EXPECT_EQ (keys.engine.state().attack, c.attackRestarted);
    EXPECT_EQ (keys.engine.state().targetNote, c.targetNote);
    EXPECT_FLOAT_EQ (static_cast<float> (keys.engine.state().velocity), c.velocity / 127.0f);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, NoteList,
    ::testing::Values (
        NoteCase { "FirstNote", { on (60, 100) }, { 60 }, true, true, 60.0, 100 },
        NoteCase { "ReleasingTheNewestFallsBackWithTheOldKeysVelocity", { on (60, 100), on (64, 50), off (64) }, { 60 }, true, true, 60.0, 100 },
        NoteCase { "ReleasingAnOlderKeyChangesOnlyTheList", { on (60, 100), on (64, 50), off (60) }, { 64 }, true, false, 64.0, 50 },
        NoteCase { "ReleasingTheLastKeyDropsTheGate", { on (60, 100), on (64, 50), off (60), off (64) }, {}, false, false, 64.0, 50 },
        NoteCase { "RepeatedNoteOnMovesTheKeyToTheNewestPlace", { on (60, 100), on (64, 50), on (60, 20) }, { 64, 60 }, true, true, 60.0, 20 },
        NoteCase { "VelocityZeroIsANoteOff", { on (60, 100), on (64, 50), on (64, 0) }, { 60 }, true, true, 60.0, 100 },
        NoteCase { "AllNotesOffReleasesAndForgetsTheKeys", { on (60, 100), allNotesOff (1) }, {}, false, false, 60.0, 100 },
        NoteCase { "NoteOffAfterAllNotesOffChangesNothing", { on (60, 100), allNotesOff (1), on (64, 90), off (60) }, { 64 }, true, false, 64.0, 90 },
        NoteCase { "AllSoundOffReleasesToo", { on (60, 100), on (62, 80), allSoundOff (3) }, {}, false, false, 62.0, 80 },
        NoteCase { "EveryChannelIsTreatedAlike", { on (60, 100, 5), on (67, 40, 16), off (67, 2) }, { 60 }, true, true, 60.0, 100 },
        NoteCase { "AnUnheldNoteOffIsIgnored", { on (60, 100), off (72) }, { 60 }, true, false, 60.0, 100 }),
    [] (const auto& test) { return std::string (test.param.name); });

TEST (Notes, ANoteStartRestartsTheModulationEnvelopeAndJumpsOnlyFromSilence)
{
    Keys keys;

    // From silence the voice starts at its own pitch at once.
    keys.play (on (60, 100));
    EXPECT_EQ (keys.engine.state().note, 60.0);
    EXPECT_EQ (keys.engine.state().modEnv, 1.0);

    // While the envelope is audible, a new note only moves the glide target.
    keys.engine.adjust ([] (gj::EngineState& s) {
        s.env = 0.2;
        s.modEnv = 0.1;
    });
    keys.play (on (64, 50));
    EXPECT_EQ (keys.engine.state().note, 60.0);
    EXPECT_EQ (keys.engine.state().targetNote, 64.0);
    EXPECT_EQ (keys.engine.state().modEnv, 1.0);

    // The fall-back to the older key jumps when the envelope has died away below 0.0001, and glides
    // while it is still above.
    keys.engine.adjust ([] (gj::EngineState& s) {
        s.note = 64.0; // the glide has arrived
        s.env = 0.00009;
    });
    keys.play (off (64));
    EXPECT_EQ (keys.engine.state().note, 60.0);
    keys.engine.adjust ([] (gj::EngineState& s) { s.env = 0.00011; });
    keys.play (on (67, 50));
    EXPECT_EQ (keys.engine.state().note, 60.0);
    EXPECT_EQ (keys.engine.state().targetNote, 67.0);
}

TEST (Notes, PitchWheelAndModWheelSetBendAndModulation)
{
    struct Case
    {
        int wheel;
        double bend;
    };
    for (const auto c : { Case { 0, -2.0 }, Case { 8192, 0.0 }, Case { 16383, 1.999755859375 }, Case { 12288, 1.0 } })
    {
        Keys keys;
        keys.play (pitchWheel (7, c.wheel));
        EXPECT_EQ (keys.engine.state().bend, c.bend) << c.wheel;
    }

    Keys keys;
    keys.play (controller (9, 1, 127));
    EXPECT_EQ (keys.engine.state().modWheel, 1.0);
    keys.play (controller (1, 1, 64));
    EXPECT_EQ (keys.engine.state().modWheel, 64.0 / 127.0);

    // Other controllers, aftertouch, channel pressure and program changes change nothing.
    keys.play (on (60, 100));
    for (const auto& m : { controller (1, 7, 10), controller (1, 2, 127), MidiBytes { 0xa0, 60, 30 }, MidiBytes { 0xd0, 90, 0 }, MidiBytes { 0xc0, 5, 0 } })
        keys.play (m);
    EXPECT_EQ (keys.engine.state().modWheel, 64.0 / 127.0);
    EXPECT_EQ (keys.engine.state().bend, 0.0);
    EXPECT_EQ (heldNotes (keys.list), std::vector<int> { 60 });
    EXPECT_TRUE (keys.engine.state().gate);
}

TEST (Notes, MalformedNoteMessagesAreIgnoredWhole)
{
    Reactor reactor;
    reactor.prepareToPlay (48000.0, 64);
    reactor.event (juce::MidiMessage::noteOn (1, 60, juce::uint8 (100)));

    // Data bytes above 127 reach processBlock only from a broken sender; a note number of 200 must
    // not index the 128-entry arrays, and such a message must not disturb the held note.
    juce::MidiBuffer midi;
    const juce::uint8 highNoteOn[] = { 0x90, 200, 100 };
    const juce::uint8 highNoteOff[] = { 0x80, 0xff, 0 };
    const juce::uint8 highVelocity[] = { 0x91, 62, 0xc8 };
    const juce::uint8 highBend[] = { 0xe0, 0xff, 0xff };
    midi.addEvent (highNoteOn, 3, 0);
    midi.addEvent (highNoteOff, 3, 1);
    midi.addEvent (highVelocity, 3, 2);
    midi.addEvent (highBend, 3, 3);
    // A truncated note-on is zero-padded: velocity 0, a note-off for a key that is not held.
    const juce::uint8 truncated[] = { 0x90, 64 };
    midi.addEvent (truncated, 2, 4);
    testing_support::renderBlock (reactor, 64, midi);

    EXPECT_EQ (heldNotes (ReactorInternals::notes (reactor)), std::vector<int> { 60 });
    EXPECT_TRUE (ReactorInternals::engine (reactor).state().gate);
    EXPECT_EQ (ReactorInternals::engine (reactor).state().targetNote, 60.0);
    EXPECT_FLOAT_EQ (static_cast<float> (ReactorInternals::engine (reactor).state().velocity), 100.0f / 127.0f);
    EXPECT_EQ (ReactorInternals::engine (reactor).state().bend, 0.0);
}

TEST (Notes, TheListNeverHoldsMoreThanEveryKeyOnce)
{
    Reactor reactor;
    reactor.prepareToPlay (48000.0, 512);
    for (int round = 0; round < 3; ++round)
        for (int n = 0; n < 128; ++n)
            reactor.event (juce::MidiMessage::noteOn (1, n, juce::uint8 (1 + n % 127)));
    EXPECT_EQ (ReactorInternals::notes (reactor).noteCount, 128);
    EXPECT_EQ (ReactorInternals::notes (reactor).notes[127], 127);
    EXPECT_EQ (ReactorInternals::engine (reactor).state().targetNote, 127.0);

    // prepareToPlay forgets the keys.
    reactor.prepareToPlay (48000.0, 512);
    EXPECT_EQ (ReactorInternals::notes (reactor).noteCount, 0);
    EXPECT_FALSE (ReactorInternals::engine (reactor).state().gate);
}
