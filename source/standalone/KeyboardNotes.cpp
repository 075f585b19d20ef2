/*
 * Turns key presses of the computer keyboard into note-on and note-off messages for a callback. It
 * all hangs on the list of held keys: press() adds to it and ignores a key already there,
 * release() asks its caller which keys are still down and drops the rest, and releaseAll() is a
 * release() in which no key is down.
 */
#include "standalone/KeyboardNotes.h"

#include <cstring>
#include <iterator>

namespace
{
const char kPianoKeys[] = "awsedftgyhujkolp;'";
static_assert (std::size (kPianoKeys) == KeyboardNotes::kKeyCount + 1);
} // namespace

KeyboardNotes::KeyboardNotes (Send sendMessage) : send (std::move (sendMessage)) {}

bool KeyboardNotes::press (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
        return false;

    const auto c = juce::CharacterFunctions::toLowerCase (static_cast<juce::juce_wchar> (key.getKeyCode()));
    // The range check keeps out 0, which strchr would match at the string's terminator, and key
    // codes beyond ASCII.
    const auto* piano = c > 0 && c < 128 ? std::strchr (kPianoKeys, static_cast<int> (c)) : nullptr;
    const bool control = c == 'z' || c == 'x' || c == 'c' || c == 'v';
    if (piano == nullptr && ! control)
        return false;

    for (const auto& h : held)
        if (h.key == c)
            return true; // the keyboard's auto-repeat

    int note = -1;
    if (piano != nullptr)
    {
        // With base 60, the D key at index 4 plays 64. The highest base gives at most 108 + 17 =
        // 125, still a valid MIDI note.
        note = base + static_cast<int> (piano - kPianoKeys);
        send (juce::MidiMessage::noteOn (kChannel, note, static_cast<juce::uint8> (kVelocities[velocity])));
    }
    else if (c == 'z' || c == 'x')
        base = juce::jlimit (kLowestBase, kHighestBase, base + (c == 'z' ? -12 : 12));
    else
        velocity = juce::jlimit (0, static_cast<int> (std::size (kVelocities)) - 1, velocity + (c == 'c' ? -1 : 1));

    // The octave and velocity keys are listed too, so that holding Z down moves one octave and not
    // one per repeat.
    held.push_back ({ c, key.getKeyCode(), note });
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
        h = held.erase (h);
    }
}

void KeyboardNotes::releaseAll()
{
    release ([] (int) { return false; });
}
