#pragma once

#include "standalone/MidiQueue.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// Plays the instrument from the audio device's callback, which takes no lock it could wait on and
// allocates nothing. MIDI comes from two places: the computer keyboard and the framework's MIDI
// inputs through a queue of fixed room (MidiQueue), which keeps each message's time of arrival;
// and the JACK input, whose events of each cycle are read in that cycle at their own frames. The
// processor is set, prepared and released on the message thread under a lock the callback only
// tries: a block that finds it held is silent. So is the processor's own callback lock, which only
// suspendProcessing takes (nothing in the standalone calls it). Around the callback, the device
// manager's own lock is held by the message thread while a device starts or stops, when no block
// runs, and otherwise only for a moment: a callback added or removed, the settings' test sound.
//
// It also watches the device it plays through (other than JACK's, which watches its server
// itself): an open device that reports a failure, or whose callbacks have stopped for two seconds
// (an ALSA device whose sound server went away: PipeWire's restarted after an update), is closed,
// said so on stderr, and opened again every two seconds until it plays.
class Player : public juce::AudioIODeviceCallback, public juce::MidiInputCallback, private juce::Timer
{
public:
    Player();
    ~Player() override;

    void setProcessor (juce::AudioProcessor* processor);
    void watch (juce::AudioDeviceManager& devices);
    // Any thread: a message for the next block, stamped with its arrival (MidiQueue::add).
    void queue (const juce::MidiMessage& message) { arriving.add (message); }

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override;

    // Room for this many bytes of MIDI a block (about 6,000 short messages): what comes beyond it
    // for one block, from the queue and the JACK input together, is dropped rather than allocated
    // for on the audio thread.
    static constexpr int kMidiRoom = 1 << 16;

private:
    void prepare();
    void timerCallback() override;
    void reopen (juce::AudioIODevice& device, const juce::String& what);

    juce::CriticalSection lock; // the processor, its preparation and the queue's reading side
    juce::AudioProcessor* processor = nullptr;
    MidiQueue arriving;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> spare; // where a device has other than two outputs
    double sampleRate = 0.0;
    int blockSize = 0;
    bool prepared = false;

    std::atomic<juce::uint32> cycles { 0 }; // callbacks so far
    juce::AudioDeviceManager* devices = nullptr;
    juce::uint32 cyclesSeen = 0;
    int stillTicks = 0;
    juce::String reopening; // the name of the device closed for being still, while it is reopened

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Player)
};
