#include "standalone/KeyboardNotes.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace
{
// Key presses as the window receives them from the framework, and what reaches the MIDI collector.
struct Keyboard
{
    std::vector<juce::MidiMessage> sent;
    std::set<int> down; // key codes the system reports as held
    KeyboardNotes keys { [this] (const juce::MidiMessage& m) { sent.push_back (m); } };

    bool press (int keyCode, juce::ModifierKeys mods = {})
    {
        down.insert (keyCode);
        return keys.press (juce::KeyPress (keyCode, mods, static_cast<juce::juce_wchar> (keyCode)));
    }

    void lift (int keyCode)
    {
        down.erase (keyCode);
        keys.release ([this] (int k) { return down.count (k) > 0; });
    }

    // Note-ons and note-offs sent since the last call, as "+60/100" and "-60".
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        for (const auto& m : sent)
        {
            EXPECT_EQ (m.getChannel(), KeyboardNotes::kChannel);
            if (m.isNoteOn())
                out.push_back ("+" + std::to_string (m.getNoteNumber()) + "/" + std::to_string (m.getVelocity()));
            else if (m.isNoteOff())
                out.push_back ("-" + std::to_string (m.getNoteNumber()));
            else
                out.push_back ("?");
        }
        sent.clear();
        return out;
    }
};
} // namespace

TEST (KeyboardNotes, TwoRowsOfLettersPlayTheChromaticScaleFromMiddleC)
{
    const char* layout = "awsedftgyhujkolp;'";
    for (int i = 0; layout[i] != 0; ++i)
    {
        Keyboard k;
        EXPECT_TRUE (k.press (layout[i])) << layout[i];
        k.lift (layout[i]);
        EXPECT_EQ (k.take(), (std::vector<std::string> { "+" + std::to_string (60 + i) + "/100", "-" + std::to_string (60 + i) }))
            << "key " << layout[i];
    }

    Keyboard k; // upper case (Shift or Caps Lock) plays the same keys
    EXPECT_TRUE (k.press ('K', juce::ModifierKeys::shiftModifier));
    EXPECT_EQ (k.take(), (std::vector<std::string> { "+72/100" }));
}

TEST (KeyboardNotes, OtherKeysAndShortcutsAreLeftToTheWindow)
{
    Keyboard k;
    for (int key : std::initializer_list<int> { 'q', 'b', 'n', 'm', '1', ' ', juce::KeyPress::escapeKey, juce::KeyPress::leftKey })
        EXPECT_FALSE (k.press (key)) << key;
    EXPECT_FALSE (k.press ('a', juce::ModifierKeys::ctrlModifier));
    EXPECT_FALSE (k.press ('z', juce::ModifierKeys::altModifier));
    EXPECT_TRUE (k.take().empty());
    EXPECT_EQ (k.keys.base, KeyboardNotes::kStartBase);
}

TEST (KeyboardNotes, AutoRepeatCountsOnceAndOnlyTheLiftedKeyEnds)
{
    Keyboard k;
    k.press ('a');
    k.press ('a');
    k.press ('a'); // the system's auto-repeat of a held key
    k.press ('g');
    k.lift ('a');
    k.press ('g');
    k.lift ('g');
    EXPECT_EQ (k.take(), (std::vector<std::string> { "+60/100", "+67/100", "-60", "-67" }));
    EXPECT_FALSE (k.keys.holding());
}

TEST (KeyboardNotes, OctaveAndVelocityKeysStepOnceEachPressWithinTheirLimits)
{
    struct Case
    {
        const char* presses; // each key pressed and lifted in turn
        int note;            // then 'a' plays this
        int velocity;
    };
    const Case cases[] = {
        { "", 60, 100 },
        { "z", 48, 100 },
        { "x", 72, 100 },
        { "zzzzzzz", 0, 100 },   // C0 at the bottom; further presses stay there
        { "xxxxxxx", 108, 100 }, // the top octave still reaches F of the next within 127
        { "c", 60, 80 },
        { "v", 60, 127 },
        { "vvv", 60, 127 },
        { "ccccccccc", 60, 1 },
        { "zxcv", 60, 100 },
    };
    for (const auto& c : cases)
    {
        Keyboard k;
        for (const char* p = c.presses; *p != 0; ++p)
        {
            EXPECT_TRUE (k.press (*p));
            k.press (*p); // a repeat does not step again
            k.lift (*p);
        }
        k.press ('a');
        EXPECT_EQ (k.take(), (std::vector<std::string> { "+" + std::to_string (c.note) + "/" + std::to_string (c.velocity) }))
            << "after '" << c.presses << "'";
    }

    Keyboard top;
    for (int i = 0; i < 8; ++i)
    {
        top.press ('x');
        top.lift ('x');
    }
    top.press ('\'');
    EXPECT_EQ (top.take(), (std::vector<std::string> { "+125/100" }));
}

TEST (KeyboardNotes, AHeldNoteEndsWithTheNoteItStartedAfterAnOctaveChange)
{
    Keyboard k;
    k.press ('a');
    k.press ('x');
    k.lift ('x');
    k.press ('s');
    k.lift ('a');
    k.lift ('s');
    EXPECT_EQ (k.take(), (std::vector<std::string> { "+60/100", "+74/100", "-60", "-74" }));
}

TEST (KeyboardNotes, LosingTheFocusLetsGoOfEveryHeldKey)
{
    Keyboard k;
    k.press ('a');
    k.press ('e');
    k.press ('z');
    k.keys.releaseAll();
    EXPECT_EQ (k.take(), (std::vector<std::string> { "+60/100", "+63/100", "-60", "-63" }));
    EXPECT_FALSE (k.keys.holding());

    // The keys are still physically down when the window comes back: a press again is a new note,
    // and their later release sends nothing more.
    k.press ('a');
    k.lift ('a');
    k.lift ('e');
    EXPECT_EQ (k.take(), (std::vector<std::string> { "+48/100", "-48" }));
}
