#include "TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using juce::MidiMessage;

MidiMessage on (int note, int velocity, int channel = 1)
{
    return MidiMessage::noteOn (channel, note, static_cast<juce::uint8> (velocity));
}

MidiMessage off (int note, int channel = 1)
{
    return MidiMessage::noteOff (channel, note);
}

std::vector<int> heldNotes (const Reactor& reactor)
{
    return { reactor.notes.begin(), reactor.notes.begin() + reactor.noteCount };
}

// A sequence of messages. Before the last one the engine's attack flag is cleared, so that the
// case shows whether that last message restarted the attack.
struct NoteCase
{
    const char* name;
    std::vector<MidiMessage> messages;
    std::vector<int> held;
    bool gate;
    bool attackRestarted;
    double targetNote;
    int velocity; // of the note the voice plays, 0..127
};

class NoteList : public ::testing::TestWithParam<NoteCase>
{
};
} // namespace

TEST_P (NoteList, LastNotePriorityWithEachKeysOwnVelocity)
{
    const auto& c = GetParam();
    Reactor reactor;
    reactor.prepareToPlay (48000.0, 512);

    for (size_t i = 0; i < c.messages.size(); ++i)
    {
        if (i + 1 == c.messages.size())
            reactor.engine.attack = false;
        reactor.event (c.messages[i]);
    }

    EXPECT_EQ (heldNotes (reactor), c.held);
    EXPECT_EQ (reactor.engine.gate, c.gate);
    EXPECT_EQ (reactor.engine.attack, c.attackRestarted);
    EXPECT_EQ (reactor.engine.targetNote, c.targetNote);
    EXPECT_FLOAT_EQ (static_cast<float> (reactor.engine.velocity), c.velocity / 127.0f);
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
        NoteCase { "AllNotesOffReleasesAndForgetsTheKeys", { on (60, 100), MidiMessage::allNotesOff (1) }, {}, false, false, 60.0, 100 },
        NoteCase { "NoteOffAfterAllNotesOffChangesNothing", { on (60, 100), MidiMessage::allNotesOff (1), on (64, 90), off (60) }, { 64 }, true, false, 64.0, 90 },
        NoteCase { "AllSoundOffReleasesToo", { on (60, 100), on (62, 80), MidiMessage::allSoundOff (3) }, {}, false, false, 62.0, 80 },
        NoteCase { "EveryChannelIsTreatedAlike", { on (60, 100, 5), on (67, 40, 16), off (67, 2) }, { 60 }, true, true, 60.0, 100 },
        NoteCase { "AnUnheldNoteOffIsIgnored", { on (60, 100), off (72) }, { 60 }, true, false, 60.0, 100 }),
    [] (const auto& test) { return std::string (test.param.name); });

TEST (Notes, ANoteStartRestartsTheModulationEnvelopeAndJumpsOnlyFromSilence)
{
    Reactor reactor;
    reactor.prepareToPlay (48000.0, 512);

    // From silence the voice starts at its own pitch at once.
    reactor.event (on (60, 100));
    EXPECT_EQ (reactor.engine.note, 60.0);
    EXPECT_EQ (reactor.engine.modEnv, 1.0);

    // While the envelope is audible, a new note only moves the glide target.
    reactor.engine.env = 0.2;
    reactor.engine.modEnv = 0.1;
    reactor.event (on (64, 50));
    EXPECT_EQ (reactor.engine.note, 60.0);
    EXPECT_EQ (reactor.engine.targetNote, 64.0);
    EXPECT_EQ (reactor.engine.modEnv, 1.0);

    // The fall-back to the older key jumps when the envelope has died away below 0.0001, and glides
    // while it is still above.
    reactor.engine.note = 64.0; // the glide has arrived
    reactor.engine.env = 0.00009;
    reactor.event (off (64));
    EXPECT_EQ (reactor.engine.note, 60.0);
    reactor.engine.env = 0.00011;
    reactor.event (on (67, 50));
    EXPECT_EQ (reactor.engine.note, 60.0);
    EXPECT_EQ (reactor.engine.targetNote, 67.0);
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
        Reactor reactor;
        reactor.event (MidiMessage::pitchWheel (7, c.wheel));
        EXPECT_EQ (reactor.engine.bend, c.bend) << c.wheel;
    }

    Reactor reactor;
    reactor.event (MidiMessage::controllerEvent (9, 1, 127));
    EXPECT_EQ (reactor.engine.modWheel, 1.0);
    reactor.event (MidiMessage::controllerEvent (1, 1, 64));
    EXPECT_EQ (reactor.engine.modWheel, 64.0 / 127.0);

    // Other controllers, aftertouch, channel pressure and program changes change nothing.
    reactor.event (on (60, 100));
    for (const auto& m : { MidiMessage::controllerEvent (1, 7, 10), MidiMessage::controllerEvent (1, 2, 127), MidiMessage::aftertouchChange (1, 60, 30),
                           MidiMessage::channelPressureChange (1, 90), MidiMessage::programChange (1, 5) })
        reactor.event (m);
    EXPECT_EQ (reactor.engine.modWheel, 64.0 / 127.0);
    EXPECT_EQ (reactor.engine.bend, 0.0);
    EXPECT_EQ (heldNotes (reactor), std::vector<int> { 60 });
    EXPECT_TRUE (reactor.engine.gate);
}

TEST (Notes, MalformedNoteMessagesAreIgnoredWhole)
{
    Reactor reactor;
    reactor.prepareToPlay (48000.0, 64);
    reactor.event (on (60, 100));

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

    EXPECT_EQ (heldNotes (reactor), std::vector<int> { 60 });
    EXPECT_TRUE (reactor.engine.gate);
    EXPECT_EQ (reactor.engine.targetNote, 60.0);
    EXPECT_FLOAT_EQ (static_cast<float> (reactor.engine.velocity), 100.0f / 127.0f);
    EXPECT_EQ (reactor.engine.bend, 0.0);
}

TEST (Notes, TheListNeverHoldsMoreThanEveryKeyOnce)
{
    Reactor reactor;
    reactor.prepareToPlay (48000.0, 512);
    for (int round = 0; round < 3; ++round)
        for (int n = 0; n < 128; ++n)
            reactor.event (on (n, 1 + n % 127));
    EXPECT_EQ (reactor.noteCount, 128);
    EXPECT_EQ (reactor.notes[127], 127);
    EXPECT_EQ (reactor.engine.targetNote, 127.0);

    // prepareToPlay forgets the keys.
    reactor.prepareToPlay (48000.0, 512);
    EXPECT_EQ (reactor.noteCount, 0);
    EXPECT_FALSE (reactor.engine.gate);
}
