#pragma once

#include "standalone/JackMidiInput.h"
#include "standalone/KeyboardNotes.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

// The framework's standalone window with what a musician at a computer needs besides: the
// computer keyboard plays into the same MIDI collector as a hardware controller, a JACK MIDI input
// while the audio runs through JACK, and a word in the title when no audio output is open.
class StandaloneWindow : public juce::StandaloneFilterWindow, private juce::ChangeListener
{
public:
    // preferredOutput: the device name the framework looks for when the settings hold no choice.
    StandaloneWindow (juce::PropertySet* settings, const juce::String& preferredOutput);
    ~StandaloneWindow() override;

    bool keyPressed (const juce::KeyPress& key) override;
    bool keyStateChanged (bool isKeyDown) override;
    void activeWindowStatusChanged() override;

    KeyboardNotes keys;
    JackMidiInput jackMidi;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    // On every change of the audio device: the title (the name alone, or the name and what is
    // missing) and the JACK MIDI input, open while the device is JACK's.
    void followDevice();
    juce::String titleForDevice() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneWindow)
};
