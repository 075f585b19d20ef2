#include "standalone/StandaloneWindow.h"

namespace
{
juce::MidiMessageCollector& collectorOf (juce::StandaloneFilterWindow& window)
{
    return window.getPluginHolder()->player.getMidiMessageCollector();
}
} // namespace

StandaloneWindow::StandaloneWindow (juce::PropertySet* settings, const juce::String& preferredOutput)
    : StandaloneFilterWindow (JucePlugin_Name,
                              juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                              settings, false, preferredOutput),
      // clang-format off
      keys ([this] (const juce::MidiMessage& m)
            { collectorOf (*this).addMessageToQueue (juce::MidiMessage (m, juce::Time::getMillisecondCounterHiRes() * 0.001)); }),
      // clang-format on
      jackMidi (collectorOf (*this))
{
    getDeviceManager().addChangeListener (this);
    followDevice();
}

StandaloneWindow::~StandaloneWindow()
{
    getDeviceManager().removeChangeListener (this);
    jackMidi.close();
}

bool StandaloneWindow::keyPressed (const juce::KeyPress& key)
{
    return keys.press (key) || StandaloneFilterWindow::keyPressed (key);
}

bool StandaloneWindow::keyStateChanged (bool isKeyDown)
{
    if (! isKeyDown)
        keys.release ([] (int keyCode) { return juce::KeyPress::isKeyCurrentlyDown (keyCode); });
    return StandaloneFilterWindow::keyStateChanged (isKeyDown);
}

void StandaloneWindow::activeWindowStatusChanged()
{
    StandaloneFilterWindow::activeWindowStatusChanged();
    if (! isActiveWindow())
        keys.releaseAll();
}

juce::String StandaloneWindow::titleForDevice() const
{
    if (getDeviceManager().getCurrentAudioDevice() == nullptr)
        return juce::String (JucePlugin_Name) + " - no audio output (Options > Audio/MIDI Settings)";
    return JucePlugin_Name;
}

void StandaloneWindow::changeListenerCallback (juce::ChangeBroadcaster*)
{
    followDevice();
}

void StandaloneWindow::followDevice()
{
    setName (titleForDevice());
    auto& devices = getDeviceManager();
    if (devices.getCurrentAudioDevice() != nullptr && devices.getCurrentAudioDeviceType() == "JACK")
        jackMidi.open();
    else
        jackMidi.close();
}
