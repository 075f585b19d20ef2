#include "standalone/KeyboardNotes.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

namespace
{
// Where the characters lie on a standard keyboard with the US layout and with the French one (X
// keycodes), both cases (_ for none); the keys the tests do not press are missing.
using Places = std::map<int, int>;

Places layoutPlaces (const char* lower, const char* upper)
{
    const int places[] = { 38, 25, 39, 26, 40, 41, 28, 42, 29, 43, 30, 44, 45, 32, 46, 33, 47, 48, 52, 53, 54, 55, 24, 56, 57, 58, 10, 65 };
    Places map;
    for (size_t i = 0; lower[i] != 0; ++i)
        for (const char c : { lower[i], upper[i] })
            if (c != '_')
                map[static_cast<unsigned char> (c)] = places[i];
    return map;
}

const Places kUs = layoutPlaces ("awsedftgyhujkolp;'zxcvqbnm1 ", "AWSEDFTGYHUJKOLP:\"ZXCVQBN_!_");
// The French layout's characters at those places: Q and A, W and Z trade, M sits right of L,
// and a u with a grave accent (Latin-1 0xf9) takes the place of the apostrophe.
const Places kFrench = layoutPlaces ("qzsedftgyhujkolpm\xf9wxcvab,__ ", "QZSEDFTGYHUJKOLPM%WXCVAB?___");

// Key presses as the window receives them from the framework, and what goes on to the player.
struct Keyboard
{
    explicit Keyboard (const Places& layout = kUs) : places (layout) {}

    Places places;
    std::vector<juce::MidiMessage> sent;
    std::set<int> down; // key codes the system reports as held
    KeyboardNotes keys { [this] (const juce::MidiMessage& m) { sent.push_back (m); },
                         [this] (int keyCode) {
                             const auto found = places.find (keyCode);
                             return found == places.end() ? 0 : found->second;
                         } };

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

// The keys play by their places: the characters a layout types there do not matter.
TEST (KeyboardNotes, TwoRowsOfKeysPlayTheChromaticScaleFromMiddleCWhateverTheLayoutTypes)
{
    struct Case
    {
        const char* name;
        const Places& layout;
        const char* piano;    // the characters of the piano keys, from C up
        const char* controls; // of Z X C V
        const char* others;   // keys of no meaning
    };
    const Case cases[] = {
        { "US", kUs, "awsedftgyhujkolp;'", "zxcv", "qbnm1 " },
        { "French", kFrench, "qzsedftgyhujkolpm\xf9", "wxcv", "ab, " },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        for (int i = 0; c.piano[i] != 0; ++i)
        {
            const int key = static_cast<unsigned char> (c.piano[i]);
            Keyboard k (c.layout);
            EXPECT_TRUE (k.press (key)) << key;
            k.lift (key);
            EXPECT_EQ (k.take(), (std::vector<std::string> { "+" + std::to_string (60 + i) + "/100", "-" + std::to_string (60 + i) }))
                << "key " << key;
        }

        Keyboard k (c.layout); // octave down, up, softer, harder: back where it began, then one step each
        for (const char* control : { "zx", "cv", "z", "v" })
            for (const char* p = control; *p != 0; ++p)
            {
                const int key = c.controls[std::string ("zxcv").find (*p)];
                EXPECT_TRUE (k.press (key));
                k.lift (key);
            }
        k.press (c.piano[0]);
        EXPECT_EQ (k.take(), (std::vector<std::string> { "+48/127" }));
        for (const char* p = c.others; *p != 0; ++p)
            EXPECT_FALSE (k.press (*p)) << *p;
        EXPECT_TRUE (k.take().empty());
    }

    Keyboard k; // upper case (Shift or Caps Lock) plays the same keys
    EXPECT_TRUE (k.press ('K', juce::ModifierKeys::shiftModifier));
    EXPECT_TRUE (k.press (':', juce::ModifierKeys::shiftModifier));
    EXPECT_EQ (k.take(), (std::vector<std::string> { "+72/100", "+76/100" }));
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
    k.press ('g'); // let go, so a new note
    EXPECT_EQ (k.take(), (std::vector<std::string> { "+67/100" }));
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

    // The keys are still physically down when the window comes back: a press again is a new note,
    // and their later release sends nothing more.
    k.press ('a');
    k.lift ('a');
    k.lift ('e');
    EXPECT_EQ (k.take(), (std::vector<std::string> { "+48/100", "-48" }));
}
