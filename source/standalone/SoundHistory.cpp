/*
 * Turns parameter changes into undo steps by comparing whole snapshots of the sound. The listener
 * callbacks only mark what was touched and ask for an update on the message thread, where settle()
 * compares the present sound with `settled` and adds a step if they differ. Undo and redo write a
 * snapshot back under `quiet`, so that the history does not take its own writes for new changes.
 * After each of these `settled` must match the processor, or the next comparison would record the
 * same change again.
 */
#include "standalone/SoundHistory.h"

#include "processor/Sounds.h"

namespace
{
// The words of the faceplate's buttons, as it shows them.
juce::String words (bool english, const char* en, const char* sv)
{
    return juce::String::fromUTF8 (english ? en : sv);
}

// "06   Djupström" as "06 Djupström".
juce::String soundName (int index)
{
    auto parts = juce::StringArray::fromTokens (presetName (index), false);
    parts.removeEmptyStrings();
    return parts.joinIntoString (" ");
}
} // namespace

// One step: the sound before it and after it.
struct SoundHistory::Step : juce::UndoableAction
{
    Step (SoundHistory& owner, const Sound& from, const Sound& to) : history (owner), before (from), after (to) {}

    bool perform() override
    {
        history.apply (after);
        return true;
    }

    bool undo() override
    {
        history.apply (before);
        return true;
    }

    // The undo manager's limit counts these units, so one for each step makes kSteps a number of
    // steps.
    int getSizeInUnits() override { return 1; }

    SoundHistory& history;
    Sound before, after;
};

SoundHistory::SoundHistory (Reactor& owner) : processor (owner), settled (now())
{
    for (auto* parameter : processor.params)
        parameter->addListener (this);
}

SoundHistory::~SoundHistory()
{
    cancelPendingUpdate();
    for (auto* parameter : processor.params)
        parameter->removeListener (this);
}

void SoundHistory::record (const juce::String& name, const std::function<void()>& change)
{
    // Earlier changes get a step of their own first, so that `name` covers nothing but what
    // `change` does.
    settle();
    quiet = true;
    change();
    quiet = false;
    const auto after = now();
    if (after != settled)
        addStep (name, after);
}

void SoundHistory::addStep (const juce::String& name, const Sound& after)
{
    steps.beginNewTransaction (name);
    steps.perform (new Step (*this, settled, after)); // the change is made; performing it again writes nothing
    // The step takes the old `settled` as its "before", so this may move on only after the step is
    // made.
    settled = after;
    sendChangeMessage();
}

void SoundHistory::undo()
{
    settle();
    steps.undo();
    settled = now();
    sendChangeMessage();
}

void SoundHistory::redo()
{
    // If this adds a step, the undo manager drops what could have been redone, and the redo below
    // does nothing.
    settle();
    steps.redo();
    settled = now();
    sendChangeMessage();
}

void SoundHistory::settle()
{
    const auto after = now();
    if (after != settled)
        addStep (nameOfChange (settled, after), after);
    // Cleared even without a step: a knob moved from 0.2 to 0.5 and back leaves equal sounds, and
    // its mark would otherwise count towards the next step's name.
    for (auto& t : touched)
        t = false;
}

void SoundHistory::holdAsWritten()
{
    quiet = true;
    for (auto* parameter : processor.params)
        if (const float n = parameter->convertTo0to1 (parameter->get()); parameter->convertFrom0to1 (n) != parameter->get())
            parameter->setValueNotifyingHost (n);
    quiet = false;
    settled = now();
}

SoundHistory::Sound SoundHistory::now() const
{
    Sound sound;
    sound.builtIn = processor.currentSound.load();
    for (size_t i = 0; i < sound.values.size(); ++i)
        sound.values[i] = processor.params[i]->get();
    return sound;
}

void SoundHistory::apply (const Sound& sound)
{
    // The values were read from these parameters, so they pass through 0..1 and back unchanged.
    quiet = true;
    processor.currentSound.store (sound.builtIn);
    for (size_t i = 0; i < sound.values.size(); ++i)
        if (auto* parameter = processor.params[i]; parameter->get() != sound.values[i])
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (sound.values[i]));
    quiet = false;
}

juce::String SoundHistory::nameOfChange (const Sound& before, const Sound& after) const
{
    const bool english = processor.english.load();
    if (before.builtIn != after.builtIn)
        return soundName (after.builtIn);

    std::vector<int> changed;
    for (int i = 0; i < gj::kNumParams; ++i)
        if (touched[static_cast<size_t> (i)])
            changed.push_back (i);

    // Touched parameters are counted, not differing values: a reload marks them all, even those
    // already at their default.
    if (changed.size() == static_cast<size_t> (gj::kNumParams))
        return words (english, "RESET", "\xc3\x85TERST\xc3\x84LL"); // the sound loaded again
    if (changed.size() == 1)
        return label (changed.front(), english);
    if (changed.size() == 2 && changed[0] == gj::kX && changed[1] == gj::kY)
        return "X/Y";
    return words (english, "MUTATE", "MUTERA"); // the faceplate's one press that moves several knobs
}

void SoundHistory::parameterValueChanged (int index, float)
{
    if (quiet || index < 0 || index >= gj::kNumParams)
        return;
    touched[static_cast<size_t> (index)] = true;
    triggerAsyncUpdate();
}

void SoundHistory::parameterGestureChanged (int index, bool starting)
{
    if (quiet || index < 0 || index >= gj::kNumParams)
        return;
    holding[static_cast<size_t> (index)] = starting;
    if (starting)
        touched[static_cast<size_t> (index)] = true;
    triggerAsyncUpdate();
}

void SoundHistory::handleAsyncUpdate()
{
    // With X and Y both held, letting go of X returns here because Y is still open; letting go of
    // Y then settles both as one step, "X/Y".
    for (const auto& held : holding)
        if (held)
            return; // the step goes on; the gesture's end comes back here
    settle();
}
