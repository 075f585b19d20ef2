#pragma once

#include "standalone/DialogLook.h"
#include "standalone/Instrument.h"
#include "standalone/KeyboardNotes.h"
#include "standalone/SoundFiles.h"
#include "standalone/SoundHistory.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>
#include <memory>

// The standalone's window: the faceplate under a title bar with the Options menu (undo and redo,
// the devices, the player's sound files, all notes off, the default sound, quit), each with its
// Ctrl shortcut where it has one. The computer keyboard plays into the instrument while the window
// has the focus, and Escape lets every note go. The title says what the faceplate does not: the
// sound file and whether the sound changed since it was opened or saved, what keeps the
// instrument silent, and the computer keyboard's range and velocity.
//
// A sound file opened, from a menu or handed over by a later start, brings its sound (the 96
// values and the built-in sound they came from) and leaves the faceplate's language and width as
// they are; before anything replaces a sound with unsaved changes the player is asked whether to
// save them. The dialogs speak the faceplate's language.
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

    // What a later start of KVARN hands over: a sound file to open once unsaved changes are saved
    // or given up, or none; the window comes to the front either way.
    void handOver (const juce::File& file);

    // Every note let go at once, as the MIDI all-notes-off message does.
    void panic();

    // The Recent sounds submenu: each file that is still there with its folder ("Bass.kvarn   ~/Music"),
    // as item `firstItem` + its place in the list, then Clear list.
    static juce::PopupMenu recentMenu (const juce::RecentlyOpenedFilesList& recent, int firstItem, int clearItem);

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
        undoItem,
        redoItem,
        clearRecentItem,
        quitItem,
        recentItems = 100, // one for each recent sound from here on
        learnItems = 1000  // MIDI learn's own part of the menu from here on
    };

    void showMenu();
    void choose (int item);
    bool shortcut (const juce::KeyPress& key); // Ctrl+O and the like; true when it was one
    void chooseFileToOpen();
    void chooseFileToSave();
    void opened (const juce::File& file); // the open dialog's answer; none when cancelled
    void saved (juce::File file);         // the save dialog's
    bool saveSound (const juce::File& file);
    void resetToDefault();
    void tell (const juce::String& title, const SoundFiles::Problem& problem); // on stderr in English

    // Runs `then` at once when the sound has no unsaved changes; otherwise once the player has
    // saved them (the save succeeding) or chosen not to, and never after Cancel.
    void askToKeepChanges (std::function<void()> then);

    // The sound of `change` without its language and width: those stay the faceplate's.
    void keepingLooks (const std::function<void()>& change);

    // The faceplate's language: a text of the window's in English or Swedish, and the framework's
    // texts in its file dialog and message boxes following it.
    juce::String say (const char* english, const char* swedish);
    void followLanguage();
    juce::File openingFolder() const;

    juce::String title() const;
    void showTitle();
    void followDevice();

    // The faceplate's largest size: what the display's usable area leaves from the window's
    // position, or, with `anywhere`, from its top left corner, the window then moved inside.
    void fitToScreen (bool anywhere);
    juce::Rectangle<int> outerBounds() const; // on the screen, with the system's frame

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    DialogLook look; // the default look while the window lives, for its dialogs and the framework's
    Instrument& instrument;
    Reactor& reactor;
    juce::PropertySet& settings;
    KeyboardNotes keys;
    SoundFiles sounds;
    SoundHistory history;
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
    int dialogsEnglish = -1;   // the language the framework's dialog texts are in: 1 English, 0 Swedish

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneWindow)
};
