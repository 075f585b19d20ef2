#pragma once

#include "standalone/MidiLearn.h"
#include "standalone/Player.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>

class JackDeviceType;

// The instrument as the standalone plays it: the processor, the audio and MIDI devices that feed
// it, and what of both the settings file keeps (the devices chosen, the last sound). JACK is the
// standalone's own device (one client for audio and MIDI), ALSA the framework's.
class Instrument : private juce::ChangeListener
{
public:
    // Opens the devices the settings name; with none named yet, a JACK server that answers and
    // otherwise ALSA's default device.
    explicit Instrument (juce::PropertySet& settings);
    ~Instrument() override;

    juce::AudioProcessor& processor() { return *plugin; }
    juce::AudioDeviceManager& devices() { return deviceManager; }
    MidiLearn& learn() { return *midiLearn; } // the controllers bound to the processor's parameters

    // MIDI that does not come from a device (the computer keyboard, the panic): stamps the
    // message with the present time and plays it in the next block.
    void play (const juce::MidiMessage& message);

    void saveSound(); // the present sound, for the next start
    // What the title says when the settings file, or the sound it keeps, could not be read and
    // the default sound plays instead; nothing otherwise.
    const juce::String& settingsDamage() const { return damage; }
    void resetSound();   // the sound a new processor has
    void showSettings(); // the framework's dialog of the audio and MIDI devices

private:
    // The framework's device manager, with JACK's device replaced by the standalone's own.
    struct Devices : juce::AudioDeviceManager
    {
        void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override;

        bool waitForJack = false;       // what the JACK type starts with
        juce::String jackConnections;   // the player's JACK connections, as kept in the settings
        JackDeviceType* jack = nullptr; // owned by the manager, once it has made its types
    };

    void changeListenerCallback (juce::ChangeBroadcaster*) override; // keeps the devices chosen

    juce::PropertySet& settings;
    std::unique_ptr<juce::AudioProcessor> plugin;
    juce::MemoryBlock defaultSound;
    juce::String damage;
    std::unique_ptr<MidiLearn> midiLearn; // between the devices and the processor
    Player player;
    Devices deviceManager;
};
