#include "StandaloneSupport.h"

#include "standalone/KeyboardNotes.h"

using namespace standalone_support;

namespace
{
// What the keys of the README's table type in each layout, as the framework's key codes (the
// characters; Latin-1 for the accented ones): the piano keys from C up, then Z X C V.
struct Layout
{
    const char* name;
    std::vector<int> characters;
};

const Layout kLayouts[] = {
    { "us", { 'a', 'w', 's', 'e', 'd', 'f', 't', 'g', 'y', 'h', 'u', 'j', 'k', 'o', 'l', 'p', ';', '\'', 'z', 'x', 'c', 'v' } },
    { "se", { 'a', 'w', 's', 'e', 'd', 'f', 't', 'g', 'y', 'h', 'u', 'j', 'k', 'o', 'l', 'p', 0xf6, 0xe4, 'z', 'x', 'c', 'v' } },
    { "de", { 'a', 'w', 's', 'e', 'd', 'f', 't', 'g', 'z', 'h', 'u', 'j', 'k', 'o', 'l', 'p', 0xf6, 0xe4, 'y', 'x', 'c', 'v' } },
    { "fr", { 'q', 'z', 's', 'e', 'd', 'f', 't', 'g', 'y', 'h', 'u', 'j', 'k', 'o', 'l', 'p', 'm', 0xf9, 'w', 'x', 'c', 'v' } },
    { "dvorak", { 'a', ',', 'o', '.', 'e', 'u', 'y', 'i', 'f', 'd', 'g', 'h', 't', 'r', 'n', 'l', 's', '-', ';', 'q', 'j', 'k' } },
};

std::vector<int> places()
{
    std::vector<int> all (std::begin (KeyboardNotes::kPianoPlaces), std::end (KeyboardNotes::kPianoPlaces));
    all.insert (all.end(), { KeyboardNotes::kOctaveDownPlace, KeyboardNotes::kOctaveUpPlace, KeyboardNotes::kSofterPlace,
                             KeyboardNotes::kHarderPlace });
    return all;
}
} // namespace

// On a display whose layout changes while the standalone runs, each character is found at the
// place of the key that types it in the layout of the moment.
TEST (KeyPlaces, EachCharacterLiesWhereTheDisplaysPresentLayoutTypesIt)
{
    Desk desk;
    if (! desk.ready())
        GTEST_SKIP() << "no X server of its own (Xvfb -displayfd) could be started here";

    const auto locate = xKeyPlaces (":" + desk.display);
    for (const auto& layout : kLayouts)
    {
        SCOPED_TRACE (layout.name);
        const auto set = desk.run ({ "setxkbmap", layout.name });
        ASSERT_EQ (set.status, 0) << set.output;
        std::vector<int> found;
        for (const int c : layout.characters)
            found.push_back (locate (c));
        EXPECT_EQ (found, places());
    }
    EXPECT_EQ (locate (juce::KeyPress::escapeKey), 0);
    EXPECT_EQ (locate (juce::KeyPress::leftKey), 0);
    EXPECT_EQ (xKeyPlaces ("/dev/null/no-display:0") ('a'), 0) << "no display, no key";
}

// The standalone's own window, on the US, Swedish and French layouts: the keys at the places of
// Z and V (which type W on the French layout) set the octave and the velocity that its title shows.
TEST (KeyPlaces, TheStandalonesWindowTakesTheOctaveAndVelocityKeysByTheirPlaces)
{
    Desk desk;
    if (! desk.ready())
        GTEST_SKIP() << "no X server of its own (Xvfb -displayfd) could be started here";

    for (const char* layout : { "us", "se", "fr" })
    {
        SCOPED_TRACE (layout);
        ASSERT_EQ (desk.run ({ "setxkbmap", layout }).status, 0);
        const auto kvarn = desk.standalone();
        const auto window = desk.windowNamed ("^KVARN");
        ASSERT_TRUE (window.isNotEmpty()) << desk.log ("kvarn");
        // The title names the keys' range from its lowest note, and the velocity.
        const auto titled = [&] (const char* lowest, const char* velocity) {
            const auto name = desk.nameOf (window);
            return name.contains (juce::String (" - keys ") + lowest) && name.endsWith (juce::String (", velocity ") + velocity);
        };
        ASSERT_TRUE (eventually ([&] { return titled ("C4", "100"); })) << desk.nameOf (window);
        ASSERT_TRUE (desk.focus (window));

        // xdotool takes a number as an X keycode: the key at that place, pressed and let go.
        const auto place = [] (int keycode) { return juce::String (keycode); };
        desk.run ({ "xdotool", "key", place (KeyboardNotes::kOctaveDownPlace), place (KeyboardNotes::kOctaveDownPlace),
                    place (KeyboardNotes::kHarderPlace), place (KeyboardNotes::kOctaveUpPlace), place (KeyboardNotes::kSofterPlace),
                    place (KeyboardNotes::kSofterPlace) });
        EXPECT_TRUE (eventually ([&] { return titled ("C3", "80"); })) << desk.nameOf (window);
        kvarn->stop();
    }
}

// Heard from the standalone's outputs on a JACK server of the desk's (these tests share its name,
// and ctest runs them one at a time): on the French layout the key at the place of A (which types
// Q) plays and the key at the place of Q (which types A) does not; on the Swedish one the key
// right of L (Ö) plays.
TEST (StandaloneJack, TheComputerKeyboardPlaysByPlacesOnTheFrenchAndSwedishLayouts)
{
    Desk desk (Jack::shared);
    juce::String why;
    const auto server = desk.readyWithJack (why);
    if (server == nullptr)
        GTEST_SKIP() << why;
    const Finally leave { [&] { desk.waitForKvarnToLeave(); } };
    ASSERT_EQ (desk.run ({ "setxkbmap", "fr" }).status, 0);
    const auto kvarn = desk.standalone();
    const auto window = desk.windowNamed ("^KVARN - keys", 300); // a loaded machine may take its time
    ASSERT_TRUE (window.isNotEmpty()) << desk.log ("kvarn");
    ASSERT_TRUE (eventually ([&] { return desk.run ({ "jack_lsp" }).output.contains ("KVARN:out_2"); }));
    ASSERT_TRUE (desk.focus (window));
    juce::Thread::sleep (300);

    // The key held (an X keycode) while a second is recorded: the loudest sample of it.
    const auto heldKey = [&] (int place, const juce::String& name) {
        EXPECT_EQ (desk.run ({ "xdotool", "keydown", juce::String (place) }).status, 0);
        const float loudest = desk.peak (name, 1);
        desk.run ({ "xdotool", "keyup", juce::String (place) });
        return loudest;
    };
    EXPECT_LT (heldKey (24, "french-a"), 1.0e-3f) << "the place of Q plays nothing";
    EXPECT_GT (heldKey (KeyboardNotes::kPianoPlaces[0], "french-q"), 0.05f) << "the place of A plays C";

    ASSERT_EQ (desk.run ({ "setxkbmap", "se" }).status, 0);
    juce::Thread::sleep (300);
    EXPECT_GT (heldKey (KeyboardNotes::kPianoPlaces[16], "swedish-o-umlaut"), 0.05f) << "the place right of L plays E";
}
