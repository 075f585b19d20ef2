/*
 * Turns key presses into note-on and note-off messages according to where the key lies on the
 * keyboard, not what it types. A press asks the locator for the key's place, acts on it and
 * records the key in a list of held keys; releases walk that list to end the notes it holds. The
 * default locator is a function that owns a private X connection and asks it which keycode types a
 * character.
 */
#include "standalone/KeyboardNotes.h"

#include <algorithm>
#include <iterator>
#include <memory>

namespace
{
// The index in the table is also the semitone above the base note: place 38 gives 0, place 25
// gives 1. Other places, among them the 0 of a key that was not found, give -1.
int pianoKey (int place)
{
    const auto* found = std::find (std::begin (KeyboardNotes::kPianoPlaces), std::end (KeyboardNotes::kPianoPlaces), place);
    return found == std::end (KeyboardNotes::kPianoPlaces) ? -1 : static_cast<int> (found - std::begin (KeyboardNotes::kPianoPlaces));
}
} // namespace

KeyboardNotes::KeyboardNotes (Send sendMessage, Locate where)
    : send (std::move (sendMessage)), locate (where ? std::move (where) : xKeyPlaces())
{
}

bool KeyboardNotes::press (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
        return false;

    const int place = locate (key.getKeyCode());
    const int piano = pianoKey (place);
    const bool octave = place == kOctaveDownPlace || place == kOctaveUpPlace;
    const bool loudness = place == kSofterPlace || place == kHarderPlace;
    if (piano < 0 && ! octave && ! loudness)
        return false;

    // Matched by place, so a repeat is recognised even if it arrives with another character. This
    // comes before any change of state, or a held octave key would step again with each repeat.
    for (const auto& h : held)
        if (h.place == place)
            return true; // the keyboard's auto-repeat

    int note = -1;
    if (piano >= 0)
    {
        // With base at 108 at most and 17 as the highest index, the note stays at or below 125,
        // inside the MIDI range.
        note = base + piano;
        send (juce::MidiMessage::noteOn (kChannel, note, static_cast<juce::uint8> (kVelocities[velocity])));
    }
    else if (octave)
        base = juce::jlimit (kLowestBase, kHighestBase, base + (place == kOctaveDownPlace ? -12 : 12));
    else
        velocity = juce::jlimit (0, static_cast<int> (std::size (kVelocities)) - 1, velocity + (place == kSofterPlace ? -1 : 1));

    // Octave and velocity keys are recorded too, with note -1, so they act once per press and send
    // nothing when let go.
    held.push_back ({ place, key.getKeyCode(), note });
    return true;
}

void KeyboardNotes::release (const IsDown& isDown)
{
    for (auto h = held.begin(); h != held.end();)
    {
        if (isDown (h->keyCode))
        {
            ++h;
            continue;
        }
        if (h->note >= 0)
            send (juce::MidiMessage::noteOff (kChannel, h->note));
        // erase returns the element after the removed one, so only the branch that keeps a key
        // advances the iterator.
        h = held.erase (h);
    }
}

void KeyboardNotes::releaseAll()
{
    release ([] (int) { return false; });
}

// Last, for its macros (KeyPress among them).
#include <X11/Xlib.h>

namespace
{
// A connection of its own to the X display, through Xlib loaded at run time as the framework loads
// it, so that nothing links X that runs without a display.
class XKeyboard
{
public:
    // Every early return leaves display null, which place() answers with 0 for each key.
    explicit XKeyboard (const juce::String& displayName)
    {
        if (! xlib.open ("libX11.so.6"))
            return;
        openDisplay = reinterpret_cast<decltype (openDisplay)> (xlib.getFunction ("XOpenDisplay"));
        closeDisplay = reinterpret_cast<decltype (closeDisplay)> (xlib.getFunction ("XCloseDisplay"));
        pending = reinterpret_cast<decltype (pending)> (xlib.getFunction ("XPending"));
        nextEvent = reinterpret_cast<decltype (nextEvent)> (xlib.getFunction ("XNextEvent"));
        refresh = reinterpret_cast<decltype (refresh)> (xlib.getFunction ("XRefreshKeyboardMapping"));
        keycodeOf = reinterpret_cast<decltype (keycodeOf)> (xlib.getFunction ("XKeysymToKeycode"));
        if (openDisplay == nullptr || closeDisplay == nullptr || pending == nullptr || nextEvent == nullptr || refresh == nullptr
            || keycodeOf == nullptr)
            return;
        display = openDisplay (displayName.isEmpty() ? nullptr : displayName.toRawUTF8());
    }

    ~XKeyboard()
    {
        // The members outlive this body, so the library is still loaded when its function is
        // called.
        if (display != nullptr)
            closeDisplay (display);
    }

    int place (int keyCode)
    {
        if (display == nullptr || keyCode <= 0)
            return 0;
        // The server's news of a new layout first: Xlib takes it in as it reads it.
        while (pending (display) > 0)
        {
            XEvent event;
            nextEvent (display, &event);
            if (event.type == MappingNotify)
                refresh (&event.xmapping);
        }
        // The framework's key code of a typed character is the character; Latin-1 characters are
        // their own keysyms, the others are offset.
        const auto keysym = static_cast<KeySym> (keyCode < 0x100 ? keyCode : 0x01000000 | keyCode);
        // For example, 0x20ac is looked up as keysym 0x010020ac. Codes above 0x10ffff are no
        // Unicode character and give 0, the same answer Xlib gives for a keysym no key produces.
        return keyCode < 0x110000 ? static_cast<int> (keycodeOf (display, keysym)) : 0;
    }

private:
    juce::DynamicLibrary xlib;
    Display* (*openDisplay) (const char*) = nullptr;
    int (*closeDisplay) (Display*) = nullptr;
    int (*pending) (Display*) = nullptr;
    int (*nextEvent) (Display*, XEvent*) = nullptr;
    int (*refresh) (XMappingEvent*) = nullptr;
    KeyCode (*keycodeOf) (Display*, KeySym) = nullptr;
    Display* display = nullptr;
};
} // namespace

KeyboardNotes::Locate xKeyPlaces (const juce::String& displayName)
{
    // Copies of the returned function share this one connection, which closes when the last of
    // them is destroyed.
    auto keyboard = std::make_shared<XKeyboard> (displayName);
    return [keyboard] (int keyCode) { return keyboard->place (keyCode); };
}
