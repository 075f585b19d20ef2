#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// The computer keyboard as a piano keyboard, by the places of its keys whatever the layout types
// there (named here as a US keyboard prints them): A W S E D F T G Y H U J K O L P ; ' play from C
// upward as white and black keys, Z and X move the octave down and up, C and V make the velocity
// softer and harder. A key held counts once however often it repeats, and releases the note it
// started, whatever the octave has become since.
class KeyboardNotes
{
public:
    using Send = std::function<void (const juce::MidiMessage&)>;
    using IsDown = std::function<bool (int keyCode)>;

    // The place of the key that types the framework's key code `keyCode` (the character typed) on
    // the keyboard's present layout: its X keycode, or 0 where no key types it.
    using Locate = std::function<int (int keyCode)>;

    static constexpr int kChannel = 1;
    static constexpr int kKeyCount = 18; // the piano keys, C up to the F an octave and a half above
    static constexpr int kLowestBase = 0, kHighestBase = 108, kStartBase = 60;
    static constexpr int kVelocities[] = { 1, 20, 40, 60, 80, 100, 127 };
    static constexpr int kStartVelocity = 5; // index of 100

    // The X keycodes of a standard keyboard's keys: the piano keys from C up, then Z X C V.
    static constexpr int kPianoPlaces[kKeyCount] = { 38, 25, 39, 26, 40, 41, 28, 42, 29, 43, 30, 44, 45, 32, 46, 33, 47, 48 };
    static constexpr int kOctaveDownPlace = 52, kOctaveUpPlace = 53, kSofterPlace = 54, kHarderPlace = 55;

    // Keys located on the display's keyboard (xKeyPlaces) unless told otherwise.
    explicit KeyboardNotes (Send sendMessage, Locate locate = {});

    // A key went down, or repeats: true when it is one of the keys above (modifier keys held
    // other than Shift make it none of them).
    bool press (const juce::KeyPress& key);

    // Some key went up: every held key that isDown no longer reports is let go.
    void release (const IsDown& isDown);

    // Every held key let go at once, as when the window loses the focus.
    void releaseAll();

    int base = kStartBase;         // the note of A
    int velocity = kStartVelocity; // index into kVelocities

private:
    struct Held
    {
        int place;   // the X keycode
        int keyCode; // as pressed, for asking whether it is still down
        int note;    // -1 for the octave and velocity keys
    };

    Send send;
    Locate locate;
    std::vector<Held> held;
};

// Locates keys on the keyboard of the X display `displayName` (DISPLAY when empty) through a
// connection of its own, following a layout changed while it runs; it finds no key without one.
KeyboardNotes::Locate xKeyPlaces (const juce::String& displayName = {});
