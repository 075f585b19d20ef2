#include "standalone/Instrument.h"

#include "processor/StateBlock.h"
#include "standalone/JackDevice.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>

#include <iostream>

namespace
{
// The settings' keys, the framework's standalone's own, so that its settings files still serve.
constexpr const char* kDevicesKey = "audioSetup";
constexpr const char* kSoundKey = "filterState";
constexpr const char* kJackConnectionsKey = "jackConnections";

constexpr int kOutputs = 2; // the instrument has no audio inputs

// Copies a settings file that could not be read whole beside it, as NAME.damaged, and says so on
// stderr; returns what the window's title says of it.
juce::String keepDamaged (juce::PropertiesFile* file)
{
    const bool whole = file != nullptr && ! file->isValidFile();
    juce::String line = whole ? "the settings file could not be read" : "the sound saved in the settings could not be read";
    line << "; KVARN starts with the default sound";
    if (file != nullptr && file->getFile().existsAsFile())
    {
        const auto copy = file->getFile().getSiblingFile (file->getFile().getFileName() + ".damaged");
        if (file->getFile().copyFileTo (copy))
            line << " (the file as it was is kept in " << copy.getFullPathName() << ")";
    }
    std::cerr << "KVARN: " << line << std::endl;
    return whole ? "settings could not be read" : "saved sound could not be read";
}
} // namespace

void Instrument::Devices::createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    // JACK first: with no device chosen yet, the first type that opens is used.
    jack = new JackDeviceType();
    jack->waitForServer = waitForJack;
    jack->restoreConnections (jackConnections);
    types.add (jack);
    if (auto* alsa = juce::AudioIODeviceType::createAudioIODeviceType_ALSA())
        types.add (alsa);
}

Instrument::Instrument (juce::PropertySet& store) : settings (store)
{
    plugin = juce::createPluginFilterOfType (juce::AudioProcessor::wrapperType_Standalone);
    plugin->disableNonMainBuses();
    plugin->setRateAndBufferSizeDetails (44100, 512);
    plugin->getStateInformation (defaultSound);

    // A damaged settings file starts the default sound: its text is read only as a whole block.
    // Whatever else of it can be read is kept, and a copy of it is left beside it, since the next
    // save replaces it.
    auto* file = dynamic_cast<juce::PropertiesFile*> (&settings);
    if (const auto sound = StateBlock::fromText (settings.getValue (kSoundKey)))
        plugin->setStateInformation (sound->data(), static_cast<int> (sound->size()));
    else if (settings.containsKey (kSoundKey) || (file != nullptr && ! file->isValidFile()))
        damage = keepDamaged (file);

    midiLearn = std::make_unique<MidiLearn> (*plugin, settings);
    player.setProcessor (&midiLearn->front());
    deviceManager.addAudioCallback (&player);
    deviceManager.addMidiInputDeviceCallback ({}, &player);

    // A choice kept is opened again, a JACK chosen waits for its server; before any choice a
    // server that answers is taken, and otherwise ALSA's default device.
    const auto chosen = settings.getXmlValue (kDevicesKey);
    deviceManager.waitForJack = chosen != nullptr && chosen->getStringAttribute ("deviceType") == JackDeviceType::kTypeName;
    deviceManager.jackConnections = settings.getValue (kJackConnectionsKey);
    if (chosen != nullptr)
    {
        deviceManager.initialise (0, kOutputs, chosen.get(), true);
    }
    else
    {
        deviceManager.initialise (0, kOutputs, nullptr, false);
        if (deviceManager.getCurrentAudioDevice() == nullptr && deviceManager.getCurrentAudioDeviceType() == JackDeviceType::kTypeName)
            deviceManager.setCurrentAudioDeviceType ("ALSA", false);
    }
    if (deviceManager.jack != nullptr)
    {
        deviceManager.jack->waitForServer = true; // from now on JACK is only ever the player's choice
        deviceManager.jack->onConnectionsChanged = [this] {
            settings.setValue (kJackConnectionsKey, deviceManager.jack->connectionsText());
        };
        // With nothing to play through, JACK is waited for: the first server that runs is joined.
        if (deviceManager.getCurrentAudioDevice() == nullptr)
            deviceManager.setCurrentAudioDeviceType (JackDeviceType::kTypeName, true);
    }
    deviceManager.addChangeListener (this);
    player.watch (deviceManager);
}

Instrument::~Instrument()
{
    deviceManager.removeChangeListener (this);
    deviceManager.closeAudioDevice();
    deviceManager.removeMidiInputDeviceCallback ({}, &player);
    deviceManager.removeAudioCallback (&player);
    player.setProcessor (nullptr);
}

void Instrument::play (const juce::MidiMessage& message)
{
    player.queue (juce::MidiMessage (message, juce::Time::getMillisecondCounterHiRes() * 0.001));
}

void Instrument::saveSound()
{
    juce::MemoryBlock sound;
    plugin->getStateInformation (sound);
    settings.setValue (kSoundKey, StateBlock::toText (sound));
}

void Instrument::resetSound()
{
    plugin->setStateInformation (defaultSound.getData(), static_cast<int> (defaultSound.getSize()));
}

void Instrument::showSettings()
{
    auto selector = std::make_unique<juce::AudioDeviceSelectorComponent> (deviceManager, 0, 0, kOutputs, kOutputs, true, false, true,
                                                                          false);
    selector->setSize (500, 450);

    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (selector.release());
    options.dialogTitle = "Audio/MIDI Settings";
    options.dialogBackgroundColour = options.content->getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.launchAsync();
}

void Instrument::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Only a choice the player made is kept; the device taken at the first start is not one.
    if (const auto chosen = deviceManager.createStateXml())
        settings.setValue (kDevicesKey, chosen.get());
}
