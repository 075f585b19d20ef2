#include "standalone/SoundHistory.h"

#include "editor/Panel.h"

#include "TestSupport.h"

using testing_support::saveState;

namespace
{
// A drag as the faceplate makes it: one gesture, several values.
void drag (Reactor& reactor, int index, std::initializer_list<float> values)
{
    auto* parameter = reactor.params[static_cast<size_t> (index)];
    parameter->beginChangeGesture();
    for (const float value : values)
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    parameter->endChangeGesture();
}

// The bytes of the sound itself: the built-in sound and the 96 values, without language and width.
testing_support::Bytes soundBytes (Reactor& reactor)
{
    auto bytes = saveState (reactor);
    return testing_support::Bytes (bytes.begin() + 4, bytes.begin() + 392);
}
} // namespace

// Each kind of change gets the name the faceplate gives it, in the faceplate's language.
TEST (SoundHistory, NamesEachChangeAsTheFaceplateDoes)
{
    Reactor reactor;
    SoundHistory history (reactor);
    Panel panel (reactor);
    EXPECT_FALSE (history.canUndo());

    struct Change
    {
        bool english;
        std::function<void()> make;
        const char* name;
    };
    const Change changes[] = {
        { true, [&] { drag (reactor, gj::kCutoff, { 0.5f, 0.6f, 0.7f }); }, "CUTOFF" },
        { false, [&] { drag (reactor, gj::kCutoff, { 0.2f }); }, "FILTER" },
        { true, [&] { drag (reactor, gj::kMatrix + 3, { 0.5f }); }, "LFO A > FOLD" },
        { true, [&] { reactor.loadSound (5); }, "06 Djupstr\xc3\xb6m" },
        { true, [&] { drag (reactor, gj::kDrive, { 0.9f }); history.settle(); reactor.loadSound (5); }, "RESET" },
        { false, [&] { drag (reactor, gj::kDrive, { 0.8f }); history.settle(); reactor.loadSound (5); }, "\xc3\x85TERST\xc3\x84LL" },
        { true, [&] { panel.mutate (false); }, "MUTATE" },
        { false, [&] { panel.mutate (true); }, "MUTERA" },
        // The pad's two gestures are open at once.
        { true,
          [&] {
              reactor.params[gj::kX]->beginChangeGesture();
              reactor.params[gj::kY]->beginChangeGesture();
              reactor.params[gj::kX]->setValueNotifyingHost (0.1f);
              reactor.params[gj::kY]->setValueNotifyingHost (0.9f);
              reactor.params[gj::kX]->endChangeGesture();
              reactor.params[gj::kY]->endChangeGesture();
          },
          "X/Y" },
    };
    for (const auto& change : changes)
    {
        reactor.english = change.english;
        change.make();
        history.settle();
        EXPECT_EQ (history.undoName(), juce::String::fromUTF8 (change.name));
    }

    // A gesture that changes nothing (a plain click on a knob) is no step.
    drag (reactor, gj::kCutoff, {});
    history.settle();
    EXPECT_EQ (history.undoName(), "X/Y");
}

// Undo walks back through every step to the very bytes the sound had, and redo forward again;
// a new change after an undo drops what could have been redone. The language and the width are
// no part of a step.
TEST (SoundHistory, UndoesAHundredStepsToTheBytesAndRedoesThem)
{
    Reactor reactor;
    reactor.loadSound (3);
    SoundHistory history (reactor);
    const auto start = soundBytes (reactor);

    constexpr int kChanges = 150;
    std::vector<testing_support::Bytes> after;
    juce::Random random (7);
    for (int i = 0; i < kChanges; ++i)
    {
        const int index = random.nextInt (gj::kNumParams);
        drag (reactor, index, { gj::rangeStart (index) + random.nextFloat() * (1.0f - gj::rangeStart (index)) });
        history.settle();
        after.push_back (soundBytes (reactor));
    }

    reactor.english = true;
    reactor.editorWidth = 1500;
    for (int i = kChanges - 1; i >= 1; --i)
    {
        history.undo();
        ASSERT_EQ (soundBytes (reactor), after[static_cast<size_t> (i - 1)]) << i;
    }
    history.undo();
    EXPECT_EQ (soundBytes (reactor), start);
    EXPECT_FALSE (history.canUndo());
    EXPECT_TRUE (reactor.english.load());
    EXPECT_EQ (reactor.editorWidth.load(), 1500);

    for (int i = 0; i < 10; ++i)
        history.redo();
    EXPECT_EQ (soundBytes (reactor), after[9]);
    drag (reactor, gj::kCutoff, { 0.01f });
    history.settle();
    EXPECT_FALSE (history.canRedo());
    history.undo();
    EXPECT_EQ (soundBytes (reactor), after[9]);
}

// What the window changes itself is one step of the name it gives, however many parameters it
// writes; a change that fails changes nothing and is no step. Undo returns even to a new
// processor's defaults exactly, once they are held as written.
TEST (SoundHistory, RecordsTheWindowsOwnChangesAsOneStep)
{
    Reactor reactor;
    SoundHistory history (reactor);
    history.holdAsWritten();
    EXPECT_FALSE (history.canUndo());
    const auto start = soundBytes (reactor);

    Reactor other;
    other.loadSound (12);
    const auto bytes = saveState (other);
    history.record ("open Bass.kvarn", [&] { reactor.setStateInformation (bytes.data(), static_cast<int> (bytes.size())); });
    history.record ("open broken.kvarn", [] {});
    EXPECT_EQ (history.undoName(), "open Bass.kvarn");
    EXPECT_EQ (soundBytes (reactor), soundBytes (other));

    history.undo();
    EXPECT_EQ (soundBytes (reactor), start);
    EXPECT_FALSE (history.canUndo());
    EXPECT_EQ (history.redoName(), "open Bass.kvarn");
}
