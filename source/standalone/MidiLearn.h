#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

// MIDI learn in the standalone, as a host's MIDI learn serves the plug-ins: a controller bound to a
// parameter turns it as a drag on the faceplate does, and the processor never sees it. Learning
// binds the next knob, cell or pad axis the player touches to the next controller moved, in
// either order. Controllers 0..119 and pitch bend can be bound; an unbound one keeps its meaning
// (the mod wheel, pitch bend), and the channel mode messages (120..127: all notes off, all sound
// off) always do. The bindings live in the standalone's settings.
//
// The audio thread only takes bound controllers out of the block and leaves their latest values
// in atomics; the message thread turns them into parameter changes, each burst of movement one
// gesture (begin, values, end) as a drag is.
class MidiLearn : private juce::AudioProcessorListener, private juce::Timer
{
public:
    static constexpr int kPitchBend = 128; // the number pitch bend is bound under
    static constexpr int kControllers = 129;

    MidiLearn (juce::AudioProcessor& processor, juce::PropertySet& settings);
    ~MidiLearn() override;

    // The processor the devices play: `processor` behind this learn's filter.
    juce::AudioProcessor& front();

    // Audio thread: takes the bound controllers out of `midi`, without a lock or an allocation.
    void filter (juce::MidiBuffer& midi);

    void startLearning();
    void stopLearning();
    bool learning() const { return isLearning.load(); }

    struct Binding
    {
        int controller = 0; // 0..119, or kPitchBend
        int parameter = 0;  // 0..95
    };
    std::vector<Binding> bindings() const;
    void bind (int controller, int parameter);
    void forget (int controller);

    // "CC 74", "pitch bend".
    static juce::String controllerName (int controller);
    // "CC 74 > CUTOFF", in the faceplate's language.
    juce::String describe (const Binding& binding) const;

    // The Options menu's part: Learn MIDI controller and the list of bindings, each with Forget,
    // from item `first` on. choose() takes an item of that part and says whether it was one.
    void addToMenu (juce::PopupMenu& menu, int first) const;
    bool choose (int item, int first);

    // What the window's title says while learning; nothing otherwise.
    juce::String status() const;

    // What the timer does on the message thread, with the time in milliseconds: applies the
    // controllers moved since, ends the bursts that have rested, and binds what learning found.
    void poll (double now);

    // A burst of movement ends once its controller has rested this long.
    static constexpr double kRestMs = 400.0;

private:
    class Filtered;

    void timerCallback() override;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;

    juce::String parameterName (int parameter) const; // in the faceplate's language
    void move (int parameter, float value, double now);
    void touched (int parameter);
    void keep();

    juce::AudioProcessor& processor;
    juce::PropertySet& settings;
    std::unique_ptr<Filtered> filtered;

    // Shared with the audio thread: the parameter each controller turns (-1 for none), and each
    // controller's latest value (0..1) with a count of its movements.
    std::array<std::atomic<int>, kControllers> target {};
    std::array<std::atomic<float>, kControllers> latest {};
    std::array<std::atomic<std::uint32_t>, kControllers> moves {};
    std::atomic<bool> isLearning { false };
    juce::MidiBuffer kept; // the block without its bound controllers, room made once

    // Message thread.
    std::array<std::uint32_t, kControllers> movesSeen {};
    struct Burst
    {
        int parameter = -1;
        double last = 0.0;
    };
    std::vector<Burst> bursts;   // the parameters inside a gesture of a controller's
    int movedController = -1;    // learning: the controller moved, waiting for a touch
    int touchedParameter = -1;   // learning: the parameter touched, waiting for a controller
    std::vector<int> touchGroup; // gestures begun together on the faceplate, and their first values
    std::vector<float> touchStart;
    int touchesOpen = 0;
};
