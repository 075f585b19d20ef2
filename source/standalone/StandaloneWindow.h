#pragma once

#include "standalone/Instrument.h"
#include "standalone/KeyboardNotes.h"
#include "standalone/SoundFiles.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>

// The standalone's window: the faceplate under a title bar with the Options menu (the devices,
// the player's sound files, all notes off, the default sound). The computer keyboard plays into
// the instrument while the window has the focus, and Escape lets every note go. The title says
// what the faceplate does not: the sound file and whether the sound changed since it was opened or
// saved, what keeps the instrument silent, and the computer keyboard's range and velocity.
//
// The window stays within the usable area of its display: it opens there, and the faceplate is
// never made larger than the room left from where the window stands.
class StandaloneWindow : public juce::DocumentWindow, private juce::ChangeListener, private juce::Timer
{
public:
    StandaloneWindow (Instrument& instrument, juce::PropertySet& settings);
    ~StandaloneWindow() override;

    // Opens a sound file, or says in a message box and on stderr why it cannot.
    void openSound (const juce::File& file);

    // Writes the window's place into the settings, for the next start (as its end does).
    void keepPlace();

    // Every note let go at once, as the MIDI all-notes-off message does.
    void panic();

    bool keyPressed (const juce::KeyPress& key) override;
    bool keyStateChanged (bool isKeyDown) override;
    void activeWindowStatusChanged() override;
    void closeButtonPressed() override;
    void resized() override;
    void moved() override;

private:
    enum Item
    {
        settingsItem = 1,
        openItem,
        saveItem,
        saveAsItem,
        panicItem,
        resetItem,
        recentItems = 100, // one for each recent sound from here on
        learnItems = 1000  // MIDI learn's own part of the menu from here on
    };

    void showMenu();
    void choose (int item);
    void chooseFileToOpen();
    void chooseFileToSave();
    void opened (const juce::File& file); // the open dialog's answer; none when cancelled
    void saved (juce::File file);         // the save dialog's
    void saveSound (const juce::File& file);
    void tell (const juce::String& title, const juce::String& problem);

    juce::String title() const;
    void showTitle();
    void followDevice();

    // The faceplate's largest size: what the display's usable area leaves from the window's
    // position, or, with `anywhere`, from its top left corner, the window then moved inside.
    void fitToScreen (bool anywhere);
    juce::Rectangle<int> outerBounds() const; // on the screen, with the system's frame

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    Instrument& instrument;
    juce::PropertySet& settings;
    KeyboardNotes keys;
    SoundFiles sounds;
    juce::TextButton optionsButton { "Options" };
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<juce::FileChooser> chooser;
    struct Limits
    {
        int minWidth = 0, minHeight = 0, maxWidth = 0;
        double aspect = 0.0; // width / height, 0 for none
    };
    Limits faceplateLimits;    // as the faceplate sets them itself
    int widestFaceplate = 0;   // the faceplate's widest size set last
    bool toldWaiting = false;  // stderr knows that the JACK device waits for its server
    bool jackWasThere = false; // the JACK device has played since it was opened

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneWindow)
};
