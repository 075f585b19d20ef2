#pragma once

#include "processor/Reactor.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <functional>

// Undo and redo of the sound in the standalone. It watches the parameters as a host does: a step
// opens with the first gesture or change and closes once no gesture is open and the message loop
// has come round, so that a whole drag, a cell click, the pad's two gestures, MUTATE's and a
// loaded sound's many one-step gestures (and anything else that changes parameters inside
// gestures) each make one step. What the window changes itself (a file opened, the default
// sound) it hands to record(). A step is the sound before and after it: the built-in sound it
// came from and the 96 values; the faceplate's language and width are no part of it.
class SoundHistory : private juce::AudioProcessorParameter::Listener, private juce::AsyncUpdater, public juce::ChangeBroadcaster
{
public:
    static constexpr int kSteps = 500; // kept for undo; the oldest go first

    explicit SoundHistory (Reactor& processor);
    ~SoundHistory() override;

    // Runs `change` and makes what it does to the sound one step called `name`.
    void record (const juce::String& name, const std::function<void()>& change);

    bool canUndo() const { return steps.canUndo(); }
    bool canRedo() const { return steps.canRedo(); }
    juce::String undoName() const { return steps.getUndoDescription(); } // the change undo takes back
    juce::String redoName() const { return steps.getRedoDescription(); }
    void undo();
    void redo();

    // Writes every value that a parameter holds as no write through its 0..1 value could leave
    // it (a new processor's defaults), as such a write leaves it, so that undo can return to any
    // sound exactly. No step.
    void holdAsWritten();

    // Closes the step under way, if it has changed the sound; the window's own actions and the
    // tests call it where they cannot wait for the message loop.
    void settle();

    struct Sound
    {
        int builtIn = 0;
        gj::ParamValues values {};
        bool operator== (const Sound& other) const { return builtIn == other.builtIn && values == other.values; }
        bool operator!= (const Sound& other) const { return ! operator== (other); }
    };

private:
    struct Step;

    Sound now() const;
    void apply (const Sound& sound);
    juce::String nameOfChange (const Sound& before, const Sound& after) const;
    void addStep (const juce::String& name, const Sound& after); // one step from the settled sound to `after`

    void parameterValueChanged (int index, float) override;
    void parameterGestureChanged (int index, bool starting) override;
    void handleAsyncUpdate() override;

    Reactor& processor;
    juce::UndoManager steps { kSteps, kSteps };
    Sound settled;                     // the sound after the last step
    std::atomic<bool> quiet { false }; // the history itself, or record's change, is writing the parameters

    // What the step under way has touched, and the gestures open now; set from any thread.
    std::array<std::atomic<bool>, gj::kNumParams> touched {};
    std::array<std::atomic<bool>, gj::kNumParams> holding {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoundHistory)
};
