/*
 * Binds MIDI controllers to processor parameters, learning each pair from one controller move and
 * one knob touch. The wrapper returned by front() passes each block through filter(), which
 * publishes controller values in atomics and removes the bound events before the inner processor
 * sees them. A 60 Hz timer runs poll(), which picks those values up and either completes a binding
 * or moves the bound parameter inside a change gesture. Knob touches arrive through the
 * processor's gesture callbacks and are judged in the next poll. Every change of a binding is
 * written to the settings, from which the constructor restores them.
 */
#include "standalone/MidiLearn.h"

#include "processor/Parameters.h"
#include "processor/Reactor.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr const char* kSettingsKey = "midiControllers"; // "74:12 128:31": controller:parameter
constexpr int kLastBindable = 119;                      // 120..127 are the channel mode messages
constexpr int kMidiRoom = 65536;                        // bytes of MIDI a block can bring and be filtered

// The controller a message moves and its value 0..1, or -1. Read from the bytes themselves, since
// making a message of a long one (a system exclusive) would allocate.
int controllerOf (const juce::MidiMessageMetadata& event, float& value)
{
    if (event.numBytes < 3)
        return -1;
    // The low four bits of the status are the channel, dropped here, so a controller counts as the
    // same one on all channels. A system exclusive keeps status 0xf0 and falls through to -1.
    const int status = event.data[0] & 0xf0, first = event.data[1] & 0x7f, second = event.data[2] & 0x7f;
    if (status == 0xb0 && first <= kLastBindable)
    {
        value = static_cast<float> (second) / 127.0f;
        return first;
    }
    if (status == 0xe0)
    {
        // The first byte holds the low seven bits: bytes 0 and 64 give 64 << 7 = 8192, and 8192 /
        // 16383 is about 0.5, the wheel at rest.
        value = static_cast<float> (first | second << 7) / 16383.0f;
        return MidiLearn::kPitchBend;
    }
    return -1;
}
} // namespace

// The processor as the devices play it: the bound controllers filtered out of each block, the
// rest handed on unchanged.
class MidiLearn::Filtered : public juce::AudioProcessor
{
public:
    Filtered (juce::AudioProcessor& inner, MidiLearn& learn)
        : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
          processor (inner),
          owner (learn)
    {
    }

    const juce::String getName() const override { return processor.getName(); }
    void prepareToPlay (double rate, int block) override
    {
        // prepareToPlay alone does not set what the inner processor's getSampleRate and
        // getBlockSize return, so they are set first.
        processor.setRateAndBufferSizeDetails (rate, block);
        processor.prepareToPlay (rate, block);
    }
    void releaseResources() override { processor.releaseResources(); }
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        owner.filter (midi);
        // The device side gives its play head to this wrapper only, so it is handed to the inner
        // processor before each block.
        processor.setPlayHead (getPlayHead());
        processor.processBlock (buffer, midi);
    }
    using AudioProcessor::processBlock;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        return layouts.getMainInputChannelSet().isDisabled() && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
    }
    double getTailLengthSeconds() const override { return processor.getTailLengthSeconds(); }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    juce::AudioProcessor& processor;
    MidiLearn& owner;
};

MidiLearn::MidiLearn (juce::AudioProcessor& played, juce::PropertySet& store)
    : processor (played), settings (store), filtered (std::make_unique<Filtered> (played, *this))
{
    // -1 marks a controller without a binding; filter(), poll() and bindings() all test for it.
    for (auto& t : target)
        t.store (-1);
    // Reserved before any block is played, so that filter() can fill it without allocating.
    kept.ensureSize (kMidiRoom);

    // Whatever of the kept text is not a binding is passed over.
    const int parameters = processor.getParameters().size();
    for (const auto& token : juce::StringArray::fromTokens (settings.getValue (kSettingsKey), " ", ""))
    {
        const auto controller = token.upToFirstOccurrenceOf (":", false, false);
        const auto parameter = token.fromFirstOccurrenceOf (":", false, false);
        // At most three digits keep the numbers within 0 to 999; a token such as "1234:5" is
        // skipped.
        if (! controller.containsOnly ("0123456789") || ! parameter.containsOnly ("0123456789") || controller.isEmpty()
            || parameter.isEmpty() || controller.length() > 3 || parameter.length() > 3)
            continue;
        const int c = controller.getIntValue(), p = parameter.getIntValue();
        // The controller is checked before it indexes the array. The slot is stored directly,
        // since bind() would rewrite the settings for every token read.
        if ((c <= kLastBindable || c == kPitchBend) && p < parameters)
            target[static_cast<size_t> (c)].store (p);
    }

    processor.addListener (this);
    startTimerHz (60);
}

MidiLearn::~MidiLearn()
{
    // The timer and the listener go first, so neither a poll nor a gesture callback reaches this
    // object while the gestures still open are ended. Each begun gesture needs its end, or the
    // parameter would count as still held.
    stopTimer();
    processor.removeListener (this);
    for (const auto& burst : bursts)
        processor.getParameters()[burst.parameter]->endChangeGesture();
}

juce::AudioProcessor& MidiLearn::front() { return *filtered; }

// Works in two passes: the first publishes the values and finds out whether anything is bound, the
// second copies the events to keep. A block without bound events is therefore left untouched.
// While learning, an unbound controller is published but still reaches the processor.
void MidiLearn::filter (juce::MidiBuffer& midi)
{
    const bool learningNow = isLearning.load (std::memory_order_relaxed);
    bool anyBound = false;
    for (const auto event : midi)
    {
        float value = 0.0f;
        const int controller = controllerOf (event, value);
        if (controller < 0)
            continue;
        const auto slot = static_cast<size_t> (controller);
        const bool bound = target[slot].load (std::memory_order_relaxed) >= 0;
        anyBound = anyBound || bound;
        if (bound || learningNow)
        {
            latest[slot].store (value, std::memory_order_relaxed);
            // The value is stored before the count rises with release order, so a poll that sees
            // the new count also sees that value or a later one. Several moves between two polls
            // leave only the last value.
            moves[slot].fetch_add (1, std::memory_order_release);
        }
    }

    // A block brings more than the room made for it only in a flood; it passes as it is then.
    if (! anyBound || midi.data.size() > kMidiRoom)
        return;
    kept.clear();
    for (const auto event : midi)
    {
        float value = 0.0f;
        const int controller = controllerOf (event, value);
        if (controller < 0 || target[static_cast<size_t> (controller)].load (std::memory_order_relaxed) < 0)
            kept.addEvent (event.data, event.numBytes, event.samplePosition);
    }
    midi.swapWith (kept); // both have the room made for a block, so neither allocates later
}

void MidiLearn::startLearning()
{
    movedController = touchedParameter = -1;
    touchGroup.clear();
    touchStart.clear();
    // Counts reached so far are taken as seen, so a controller moved before learning began is not
    // mistaken for the one to learn.
    for (size_t c = 0; c < kControllers; ++c)
        movesSeen[c] = moves[c].load (std::memory_order_acquire);
    isLearning.store (true);
}

void MidiLearn::stopLearning()
{
    isLearning.store (false);
    movedController = touchedParameter = -1;
}

std::vector<MidiLearn::Binding> MidiLearn::bindings() const
{
    std::vector<Binding> all;
    for (int c = 0; c < kControllers; ++c)
        if (const int p = target[static_cast<size_t> (c)].load(); p >= 0)
            all.push_back ({ c, p });
    return all;
}

void MidiLearn::bind (int controller, int parameter)
{
    // The channel mode numbers are refused here as they are when the settings are read. A
    // controller has one parameter, so a new binding replaces its old one, while several
    // controllers may share a parameter.
    if (controller < 0 || controller >= kControllers || (controller > kLastBindable && controller != kPitchBend))
        return;
    target[static_cast<size_t> (controller)].store (parameter);
    keep();
}

void MidiLearn::forget (int controller)
{
    if (controller < 0 || controller >= kControllers)
        return;
    target[static_cast<size_t> (controller)].store (-1);
    keep();
}

juce::String MidiLearn::controllerName (int controller)
{
    return controller == kPitchBend ? juce::String ("pitch bend") : "CC " + juce::String (controller);
}

juce::String MidiLearn::parameterName (int parameter) const
{
    const auto* reactor = dynamic_cast<const Reactor*> (&processor);
    // A processor that is not a Reactor has no language setting, and its labels are asked for in
    // English.
    return label (parameter, reactor == nullptr || reactor->english.load());
}

juce::String MidiLearn::describe (const Binding& binding) const
{
    return controllerName (binding.controller) + " > " + parameterName (binding.parameter);
}

// Uses the item ids from `first` to `first` + kControllers, which the caller must leave free for
// it. With `first` at 100, forgetting controller 74 has id 100 + 1 + 74 = 175, and choose() turns
// 175 back into 74.
void MidiLearn::addToMenu (juce::PopupMenu& menu, int first) const
{
    menu.addItem (first, "Learn MIDI controller", true, learning());
    juce::PopupMenu list;
    for (const auto& binding : bindings())
    {
        juce::PopupMenu one;
        one.addItem (first + 1 + binding.controller, "Forget");
        list.addSubMenu (describe (binding), one);
    }
    menu.addSubMenu ("MIDI controllers", list, list.getNumItems() > 0);
}

bool MidiLearn::choose (int item, int first)
{
    if (item == first)
    {
        if (learning())
            stopLearning();
        else
            startLearning();
        return true;
    }
    if (item > first && item <= first + kControllers)
    {
        forget (item - first - 1);
        return true;
    }
    return false;
}

// At most one of touchedParameter and movedController is set, because the second half of a pair
// completes the binding and ends learning.
juce::String MidiLearn::status() const
{
    if (! learning())
        return {};
    if (touchedParameter >= 0)
        return "learning MIDI: move a controller for " + parameterName (touchedParameter);
    if (movedController >= 0)
        return "learning MIDI: touch a knob for " + controllerName (movedController);
    return "learning MIDI: touch a knob and move a controller";
}

void MidiLearn::timerCallback() { poll (juce::Time::getMillisecondCounterHiRes()); }

void MidiLearn::poll (double now)
{
    // Gestures begun together and all ended: the one whose value moved most was touched, unless
    // there were more than the pad's two (a sound loaded, a mutation).
    if (touchesOpen == 0 && ! touchGroup.empty())
    {
        if (touchGroup.size() <= 2 && learning())
        {
            size_t most = 0;
            // Starting below zero lets a knob touched without being turned still win. For a pad
            // going from 0.2 and 0.5 to 0.25 and 0.9 the changes are 0.05 and 0.4, so the second
            // parameter is taken; on a tie the first stays.
            float moved = -1.0f;
            for (size_t i = 0; i < touchGroup.size(); ++i)
            {
                const float by = std::abs (processor.getParameters()[touchGroup[i]]->getValue() - touchStart[i]);
                if (by > moved)
                    moved = by, most = i;
            }
            touched (touchGroup[most]);
        }
        touchGroup.clear();
        touchStart.clear();
    }

    for (int c = 0; c < kControllers; ++c)
    {
        const auto slot = static_cast<size_t> (c);
        const auto count = moves[slot].load (std::memory_order_acquire);
        if (count == movesSeen[slot])
            continue;
        // Marked as seen before it is used, so the move that completes a binding does not also set
        // the parameter; the next move does.
        movesSeen[slot] = count;
        const float value = latest[slot].load (std::memory_order_relaxed);
        if (learning())
        {
            if (touchedParameter >= 0)
            {
                bind (c, touchedParameter);
                stopLearning();
            }
            else
            {
                // If several controllers moved since the last poll, the highest number is
                // remembered, as the loop goes upward.
                movedController = c;
            }
        }
        else if (const int parameter = target[slot].load(); parameter >= 0)
        {
            move (parameter, value, now);
        }
    }

    // A controller sends no sign that it was let go, so a gesture ends once kRestMs have passed
    // without a move.
    for (auto burst = bursts.begin(); burst != bursts.end();)
    {
        if (now - burst->last < kRestMs)
        {
            ++burst;
            continue;
        }
        // Copied out first, since erasing the burst invalidates the iterator.
        const int parameter = burst->parameter;
        burst = bursts.erase (burst);
        processor.getParameters()[parameter]->endChangeGesture();
    }
}

void MidiLearn::move (int parameter, float value, double now)
{
    auto* changed = processor.getParameters()[parameter];
    auto burst = std::find_if (bursts.begin(), bursts.end(), [parameter] (const Burst& b) { return b.parameter == parameter; });
    if (burst == bursts.end())
    {
        // Recorded before the gesture begins, because the begin callback looks in bursts to tell
        // the controller's own gestures from a touch. push_back may move the elements, so the
        // iterator is taken anew below.
        bursts.push_back ({ parameter, now });
        changed->beginChangeGesture();
        burst = bursts.end() - 1;
    }
    burst->last = now;
    changed->setValueNotifyingHost (value);
}

// Completes the binding if a controller has already moved; otherwise the parameter waits for
// poll() to see one move. The pair can thus be given in either order.
void MidiLearn::touched (int parameter)
{
    if (movedController >= 0)
    {
        bind (movedController, parameter);
        stopLearning();
    }
    else
    {
        touchedParameter = parameter;
    }
}

void MidiLearn::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    // The bursts are the message thread's: a gesture begun on another thread is no touch.
    if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
        return;
    const bool own = std::any_of (bursts.begin(), bursts.end(), [index] (const Burst& b) { return b.parameter == index; });
    if (own || ! learning())
        return;
    ++touchesOpen;
    touchGroup.push_back (index);
    // Kept at the same index as its parameter in touchGroup, so that poll() can measure how far
    // the value went.
    touchStart.push_back (processor.getParameters()[index]->getValue());
}

void MidiLearn::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    // Only gestures counted at their beginning lower the count. The group itself stays until
    // poll() has compared the values.
    if (touchesOpen > 0 && std::find (touchGroup.begin(), touchGroup.end(), index) != touchGroup.end())
        --touchesOpen;
}

// Writes the whole list anew, in order of controller number, so a forgotten binding vanishes from
// the settings as well.
void MidiLearn::keep()
{
    juce::StringArray all;
    for (const auto& binding : bindings())
        all.add (juce::String (binding.controller) + ":" + juce::String (binding.parameter));
    settings.setValue (kSettingsKey, all.joinIntoString (" "));
}
