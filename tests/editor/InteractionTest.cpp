/*
 * Feeds hand-made mouse events to a real panel and checks the result on two sides: the parameter
 * values the processor holds, and the gestures, writes and change reports a listening host
 * records. Positions are literal design pixels, so the tests pin the panel's layout as well as its
 * behaviour, and moving a control means changing numbers here. Each test gets a fresh fixture that
 * starts on sound 0, and several expectations depend on that. The host's event list grows until it
 * is cleared, so a test that counts events or checks their balance must first clear whatever its
 * setup wrote.
 */
#include "EditorSupport.h"
#include "InteractionHost.h"
#include "editor/Sprak.h"

using juce::ModifierKeys;
using juce::Point;

namespace
{
const ModifierKeys kLeft (ModifierKeys::leftButtonModifier);
const ModifierKeys kRight (ModifierKeys::rightButtonModifier);
// Ctrl is combined with the left button, so this press differs from a plain click only by the key
// held; on a matrix cell it must act like the right button.
const ModifierKeys kCtrl (ModifierKeys::leftButtonModifier | ModifierKeys::ctrlModifier);
const ModifierKeys kShift (ModifierKeys::leftButtonModifier | ModifierKeys::shiftModifier);
} // namespace

// A cell owns its left and top edge but not its right and bottom one. Knob cells are 69 by 95
// pixels: knob 0 covers x 18..86 and y 113..207, so x 87 belongs to knob 1 and y 208 to nothing.
// Matrix cells are 42 square from (393, 143) and touch each other: x 434 is still cell 32, x 435
// is cell 33, and y 185 starts the next row at cell 40.
TEST_F (PanelTest, HitFindsCellsByTheirHalfOpenEdges)
{
    // clang-format off
    const struct { int x, y, expected; } cases[] = {
        { 18, 113, 0 }, { 86, 207, 0 }, { 87, 113, 1 }, { 17, 113, -1 }, { 18, 112, -1 }, { 18, 208, -1 },
        { 225, 113, 3 }, { 294, 113, -1 }, { 766, 113, 4 }, { 1041, 636, 31 }, { 1042, 636, -1 },
        { 18, 256, 8 }, { 766, 542, 28 },
        { 393, 143, 32 }, { 434, 184, 32 }, { 435, 143, 33 }, { 393, 185, 40 }, { 728, 478, 95 },
        { 729, 478, -1 }, { 728, 479, -1 }, { 392, 143, -1 }, { 530, 30, -1 },
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ (panel->hit ({ c.x, c.y }), c.expected) << c.x << ", " << c.y;
}

TEST_F (PanelTest, HoverFollowsTheMouseAndLeavesWithIt)
{
    panel->mouseMove (event (centre (60), centre (60), {}, false));
    EXPECT_EQ (panel->inside().hover, 60);
    panel->mouseMove (event (centre (13), centre (13), {}, false));
    EXPECT_EQ (panel->inside().hover, 13);
    panel->mouseExit (event ({ 2000, 13 }, { 2000, 13 }, {}, false));
    EXPECT_EQ (panel->inside().hover, -1);

    // Presses in the header or the pad leave hover alone; a press on nothing clears it.
    panel->mouseMove (event (centre (40), centre (40), {}, false));
    // This press lands on the reset button, which loads a sound; the hover must survive that too.
    press ({ 980, 30 });
    EXPECT_EQ (panel->inside().hover, 40);
    press ({ 500, 600 });
    EXPECT_EQ (panel->inside().hover, 40);
    release ({ 500, 600 }, { 500, 600 }, false);
    press ({ 760, 30 }); // a gap in the header strip falls through and finds nothing
    EXPECT_EQ (panel->inside().hover, -1);
    EXPECT_TRUE (host.balanced());
}

// The switch spans x 231..302 and y 12..41, and its right half starts at x 267. The third case
// repeats the second on purpose: choosing the language already in use must still save it and
// report to the host.
TEST_F (PanelTest, LanguageSwitchChoosesByHalfAndAlwaysTellsTheHost)
{
    // clang-format off
    const struct { int x, y; bool english; } cases[] = {
        { 266, 20, false }, { 267, 20, true }, { 267, 20, true }, { 231, 12, false }, { 302, 41, true },
    };
    // clang-format on
    editor_support::ScopedHome home;
    size_t reports = 0;
    for (const auto& c : cases)
    {
        // With the file gone before each press, the value read back below can only come from this
        // press, not from an earlier round.
        home.settingsFile().deleteFile();
        press ({ c.x, c.y });
        EXPECT_EQ (reactor.english.load(), c.english) << c.x;
        // Every press records the choice in the settings file at once, also when nothing changed.
        EXPECT_EQ (sprak::lage(), c.english) << c.x;
        juce::PropertiesFile settings (sprak::installningar());
        EXPECT_EQ (settings.getValue ("sprak"), c.english ? "en" : "sv") << c.x;
        ASSERT_EQ (host.changes.size(), ++reports) << c.x;
        const auto& d = host.changes.back();
        EXPECT_TRUE (d.nonParameterStateChanged);
        EXPECT_FALSE (d.parameterInfoChanged || d.programChanged || d.latencyChanged);
    }
    EXPECT_TRUE (host.events.empty());

    // Just outside the switch nothing is chosen.
    press ({ 303, 20 });
    press ({ 250, 42 });
    EXPECT_EQ (host.changes.size(), reports);
}

// x 310..354 steps back, x 705..749 steps forward, and x 913..1045 reloads the sound already
// chosen, as the two cases that stay on 12 show. Stepping back from 0 gives 15, and forward from
// 15 gives 0.
TEST_F (PanelTest, ArrowsWrapAroundTheSixteenSounds)
{
    // The press areas are the header band's rows 15..54, whatever the column.
    // clang-format off
    const struct { int from, x, y, to; } cases[] = {
        { 0, 310, 35, 15 }, { 0, 354, 54, 15 }, { 15, 705, 15, 0 }, { 15, 749, 35, 0 }, { 7, 330, 15, 6 },
        { 7, 720, 54, 8 }, { 12, 913, 15, 12 }, { 12, 1045, 54, 12 },
    };
    // clang-format on
    for (const auto& c : cases)
    {
        // Only the sound's number is set here; the parameters keep their old values, so
        // expectLoaded() passes only if the press itself wrote the new ones.
        reactor.currentSound = c.from;
        host.events.clear();
        press ({ c.x, c.y });
        expectLoaded (c.to);
        EXPECT_EQ (panel->inside().active, -1);
    }
}

// The two points are opposite corners of the button, x 770..900 and y 15..54, both inclusive.
// Mutating writes parameters but leaves the chosen sound's number alone.
TEST_F (PanelTest, MutateTakesPressesUpToItsButtonsCorners)
{
    for (const auto p : { Point<int> (770, 15), Point<int> (900, 54) })
    {
        host.events.clear();
        press (p);
        release (p, p, false);
        EXPECT_FALSE (host.events.empty()) << p.toString();
        EXPECT_EQ (reactor.currentSound.load(), 0) << p.toString();
        EXPECT_EQ (panel->inside().active, -1);
    }
}

// Each point lies one pixel outside a press area: 750 and 769 bound the gap before mutate, 901 and
// 912 the gap before reset, and rows 14 and 55 enclose the band.
TEST_F (PanelTest, HeaderGapsAndEdgesDoNothing)
{
    for (const auto p : { Point<int> (750, 35), Point<int> (769, 35), Point<int> (901, 35), Point<int> (912, 35),
                          Point<int> (1046, 35), Point<int> (330, 14), Point<int> (330, 55), Point<int> (980, 55) })
    {
        press (p);
        release (p, p, false);
        EXPECT_TRUE (host.events.empty()) << p.toString();
        EXPECT_EQ (reactor.currentSound.load(), 0);
    }
}

TEST_F (PanelTest, TheDisplayOpensTheMenuFromItsFirstColumnOn)
{
    if (! hasDisplay())
        GTEST_SKIP() << "no display to open a pop-up menu on";
    trapXErrors();
    for (const int x : { 355, 357, 530, 704 })
    {
        press ({ x, 35 });
        EXPECT_TRUE (closeMenus()) << x;
        EXPECT_TRUE (host.events.empty());
    }
    // One pixel to the left belongs to the back arrow instead: no menu opens, and sound 0 wraps to
    // 15.
    press ({ 354, 35 });
    EXPECT_FALSE (closeMenus());
    EXPECT_EQ (reactor.currentSound.load(), 15);
}

// The edits cover a matrix cell, a knob and the pad, so a reset that skipped one of these kinds
// would leave a wrong value behind.
TEST_F (PanelTest, ResetAfterEditsReturnsAllNinetySixValuesToTheSound)
{
    reactor.loadSound (5);
    click (centre (36)); // connects a cell the sound leaves empty
    press (centre (12)); // turns a knob
    drag (centre (12), centre (12) + Point<int> (0, -40));
    release (centre (12), centre (12) + Point<int> (0, -40), true);
    press ({ 450, 520 }); // moves the pad
    release ({ 450, 520 }, { 450, 520 }, false);
    ASSERT_NE (value (36), 0.0f);
    // expectLoaded() wants exactly 288 events, three for each of 96 parameters, so those of the
    // edits must go first.
    host.events.clear();

    press ({ 980, 35 });
    expectLoaded (5);
}

// Upward movement raises the value. A knob at 0.5 dragged 27 pixels up gains 27/135 = 0.2 and
// reaches 0.7; with Shift, 90 pixels add 90/900 = 0.1. The 500-pixel cases run past the range and
// must stop at its ends.
TEST_F (PanelTest, DragsAreMeasuredFromThePressPoint)
{
    // A knob crosses its range in 135 pixels, 900 with Shift; a depth (-1..1) in twice that.
    // clang-format off
    const struct { int index; float start; int dy; bool shift; float expected; } cases[] = {
        { 40, 0.0f, -135, false, 1.0f }, { 40, 0.0f, 135, false, -1.0f },
        { 40, 0.0f, -135, true, 0.15f }, { 40, 0.0f, 135, true, -0.15f },
        { 12, 0.5f, -27, false, 0.7f }, { 12, 0.5f, 27, false, 0.3f },
        { 12, 0.5f, -90, true, 0.6f }, { 12, 0.5f, -500, false, 1.0f }, { 12, 0.5f, 500, false, 0.0f },
    };
    // clang-format on
    for (const auto& c : cases)
    {
        // preset() writes outside any gesture, which balanced() would count as an error if the
        // event stayed in the list; it clears the list for that reason.
        preset (c.index, c.start);
        const auto from = centre (c.index);
        const auto to = from + Point<int> (0, c.dy);
        press (from);
        drag (from, to, c.shift ? kShift : kLeft);
        EXPECT_NEAR (value (c.index), c.expected, 1.0e-6f) << c.index << " " << c.dy << " " << c.shift;
        release (from, to, true);
        EXPECT_EQ (host.begun(), std::vector<int> { c.index });
        EXPECT_TRUE (host.balanced());
        EXPECT_EQ (panel->inside().active, -1);
        host.events.clear();
    }
}

TEST_F (PanelTest, ShiftRescalesMidDragAndThePressHoldsUntilTheMouseReallyMoves)
{
    preset (20, 0.5f);
    const auto from = centre (20);
    press (from);

    // The framework has not yet seen a drag: nothing is written.
    drag (from, from + Point<int> (0, -3), kLeft, false);
    EXPECT_FLOAT_EQ (value (20), 0.5f);

    drag (from, from + Point<int> (0, -45), kLeft);
    EXPECT_NEAR (value (20), 0.5f + 45.0f / 135.0f, 1.0e-6f);
    // The same 45 pixels are measured again from the press at the Shift scale, so the value falls
    // back to 0.5 + 45/900 = 0.55 rather than continuing from 0.833.
    drag (from, from + Point<int> (0, -45), kShift);
    EXPECT_NEAR (value (20), 0.55f, 1.0e-6f);
    drag (from, from + Point<int> (0, -400), kLeft);
    EXPECT_FLOAT_EQ (value (20), 1.0f);
    // Overshoot is not remembered: after stopping at 1.0, the value depends only on the present
    // distance, 0.5 + 27/135 = 0.7.
    drag (from, from + Point<int> (0, -27), kLeft);
    EXPECT_NEAR (value (20), 0.7f, 1.0e-6f);
    release (from, from + Point<int> (0, -27), true);

    EXPECT_EQ (host.begun(), std::vector<int> { 20 });
    EXPECT_TRUE (host.balanced());
}

TEST_F (PanelTest, CellClicksConnectAndDisconnect)
{
    const auto at = centre (44);
    click (at);
    EXPECT_FLOAT_EQ (value (44), 0.5f);
    click (at);
    EXPECT_FLOAT_EQ (value (44), 0.0f);

    // A double click is two clicks.
    click (at);
    click (at);
    EXPECT_FLOAT_EQ (value (44), 0.0f);

    // Any other depth disconnects.
    preset (44, -0.3f);
    click (at);
    EXPECT_FLOAT_EQ (value (44), 0.0f);

    // A drag that comes back to its start is no click.
    preset (44, 0.25f);
    press (at);
    drag (at, at + Point<int> (0, 10));
    drag (at, at);
    // The release point equals the press point, so only the dragged flag tells this from a click;
    // taken as a click, it would set the depth to 0.
    release (at, at, true);
    EXPECT_FLOAT_EQ (value (44), 0.25f);
    EXPECT_TRUE (host.balanced());
}

// The gesture opens and closes within the press, so no control is active afterwards. An empty cell
// stays at zero but still produces its gesture.
TEST_F (PanelTest, PopupClickOnACellInvertsItInOneGesture)
{
    // clang-format off
    const struct { float start; ModifierKeys mods; float expected; } cases[] = {
        { 0.5f, kRight, -0.5f }, { 0.5f, kCtrl, -0.5f }, { -0.8f, kRight, 0.8f }, { 0.0f, kRight, 0.0f },
    };
    // clang-format on
    for (const auto& c : cases)
    {
        preset (50, c.start);
        press (centre (50), c.mods);
        EXPECT_FLOAT_EQ (value (50), c.expected);
        EXPECT_EQ (panel->inside().active, -1);

        // The drag and release that follow do nothing.
        const size_t seen = host.events.size();
        drag (centre (50), centre (50) + Point<int> (0, -60), c.mods);
        release (centre (50), centre (50) + Point<int> (0, -60), true);
        EXPECT_EQ (host.events.size(), seen);
        EXPECT_EQ (host.begun(), std::vector<int> { 50 });
        EXPECT_TRUE (host.balanced());
        host.events.clear();
    }
}

// Knob 14 is moved off its sound as well, to show that the restore does not reach a neighbour.
TEST_F (PanelTest, PopupClickOnAKnobRestoresOnlyThatKnobToItsSound)
{
    reactor.loadSound (3);
    const auto sound = gj::sound (3);
    preset (13, 0.05f);
    preset (14, 0.95f);

    press (centre (13), kRight);
    EXPECT_FLOAT_EQ (value (13), sound[13]);
    EXPECT_FLOAT_EQ (value (14), 0.95f);
    EXPECT_EQ (host.begun(), std::vector<int> { 13 });
    EXPECT_TRUE (host.balanced());
}

TEST_F (PanelTest, APlainKnobClickIsAnEmptyGesture)
{
    const float before = value (7);
    click (centre (7));
    EXPECT_FLOAT_EQ (value (7), before);
    ASSERT_EQ (host.events.size(), 2u);
    EXPECT_EQ (host.events[0].kind, Host::kBegin);
    EXPECT_EQ (host.events[1].kind, Host::kEnd);
    // No mouse move came before the click, so the press itself must have set the hover.
    EXPECT_EQ (panel->inside().hover, 7);
}

// Both gestures open before either value is written, and they close in the same order, X before Y.
TEST_F (PanelTest, ThePadHoldsTwoGesturesAndJumpsToThePress)
{
    press ({ 386, 643 });
    EXPECT_EQ (panel->inside().active, Panel::kPad);
    EXPECT_FLOAT_EQ (value (gj::kX), 0.0f);
    // The pad's vertical zero is at y 644 and its range is 137 pixels, so a press at 643 gives
    // 1/137 and, below, 575 gives 69/137.
    EXPECT_FLOAT_EQ (value (gj::kY), 1.0f / 137.0f);
    ASSERT_GE (host.events.size(), 2u);
    EXPECT_EQ (host.events[0].kind, Host::kBegin);
    EXPECT_EQ (host.events[0].index, gj::kX);
    EXPECT_EQ (host.events[1].kind, Host::kBegin);
    EXPECT_EQ (host.events[1].index, gj::kY);

    // No drag threshold, and outside the pad the point lands on its edges.
    drag ({ 386, 643 }, { 552, 575 }, kLeft, false);
    // Zero is at x 386 and the middle at 552, 166 pixels further right.
    EXPECT_FLOAT_EQ (value (gj::kX), 0.5f);
    EXPECT_FLOAT_EQ (value (gj::kY), 69.0f / 137.0f);
    drag ({ 386, 643 }, { 900, 300 });
    EXPECT_FLOAT_EQ (value (gj::kX), 1.0f);
    EXPECT_FLOAT_EQ (value (gj::kY), 1.0f);
    drag ({ 386, 643 }, { 0, 690 });
    EXPECT_FLOAT_EQ (value (gj::kX), 0.0f);
    EXPECT_FLOAT_EQ (value (gj::kY), 0.0f);

    release ({ 386, 643 }, { 0, 690 }, true);
    EXPECT_EQ (panel->inside().active, -1);
    ASSERT_GE (host.events.size(), 2u);
    const auto end = host.events.size();
    EXPECT_EQ (host.events[end - 2].index, gj::kX);
    EXPECT_EQ (host.events[end - 1].index, gj::kY);
    EXPECT_EQ (host.begun(), (std::vector<int> { gj::kX, gj::kY }));
    EXPECT_TRUE (host.balanced());
}

TEST_F (PanelTest, AnOpenGestureIsClosedByTheNextPressOrTheDestructor)
{
    // A release that never came: the next press closes the knob's gesture before its own.
    press (centre (2));
    drag (centre (2), centre (2) + Point<int> (0, -20));
    press ({ 600, 600 });
    EXPECT_EQ (host.begun(), (std::vector<int> { 2, gj::kX, gj::kY }));
    ASSERT_GE (host.events.size(), 5u);
    const auto& closed = host.events[host.events.size() - 5]; // before the pad's two begins and sets
    EXPECT_EQ (closed.kind, Host::kEnd);
    EXPECT_EQ (closed.index, 2);

    // The pad's two gestures are still open here, and the destructor has to end both while the
    // host is listening.
    panel.reset();
    EXPECT_TRUE (host.balanced());

    // The event helpers take the panel's pointer, so a new panel must exist before the next press.
    panel = std::make_unique<Panel> (reactor);
    host.events.clear();
    press (centre (70));
    drag (centre (70), centre (70) + Point<int> (0, 30));
    panel.reset();
    EXPECT_TRUE (host.balanced());
    EXPECT_EQ (host.events.back().kind, Host::kEnd);
    EXPECT_EQ (host.events.back().index, 70);
}
