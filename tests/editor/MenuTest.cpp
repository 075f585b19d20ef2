/*
 * Checks the panel's pop-up menu from its contents to its effect. The first tests read the built
 * menu, its colours and its options without opening it; the later ones pass ids straight to
 * choose, then open the real menu and steer it with key presses. Sounds come in two banks of
 * eight, and an item's id is its sound number plus one, because a pop-up menu reports 0 when it is
 * dismissed. A load is judged by the events the host records and by the reactor's current sound.
 */
#include "InteractionHost.h"

namespace
{
struct Entry
{
    juce::String text;
    int id;
    bool ticked;
    // Borrowed from the menu that was read, so it is good only while that menu lives; the tests
    // keep the menu in a local for as long as they use its entries. Null for an item that opens no
    // submenu.
    const juce::PopupMenu* subMenu;
};

// Reads one level only; a submenu takes a second call on its pointer. The checks inside apply to
// every item met, so a disabled item, separator or header fails the calling test, while the walk
// still goes on to the end.
std::vector<Entry> entries (const juce::PopupMenu& menu)
{
    std::vector<Entry> out;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        out.push_back ({ item.text, item.itemID, item.isTicked, item.subMenu.get() });
        EXPECT_TRUE (item.isEnabled);
        EXPECT_FALSE (item.isSeparator);
        EXPECT_FALSE (item.isSectionHeader);
    }
    return out;
}
} // namespace

TEST_F (PanelTest, MenuListsTwoBanksAndTicksTheSoundLoadedLast)
{
    // clang-format off
    const struct { int current; bool english; const char* second; } cases[] = {
        { 0, false, "Subbas" }, { 12, true, "Sub bass" }, { 7, true, "Sub bass" }, { 8, false, "Subbas" },
    };
    // clang-format on
    for (const auto& c : cases)
    {
        reactor.currentSound = c.current;
        reactor.english = c.english;
        // Built after both fields are set, since the names and ticks are fixed in the menu when it
        // is built.
        const auto menu = panel->buildMenu (nullptr);
        const auto top = entries (menu);
        ASSERT_EQ (top.size(), 2u);
        EXPECT_EQ (top[0].text, "Original");
        EXPECT_EQ (top[1].text, c.second);
        for (size_t bank = 0; bank < 2; ++bank)
        {
            // Bank 0 holds sounds 0 to 7 and bank 1 sounds 8 to 15. With sound 12 loaded, first is
            // 8 for bank 1, so that bank is ticked and within it k = 4, whose id is 13.
            const int first = 8 * static_cast<int> (bank);
            EXPECT_EQ (top[bank].id, 0);
            EXPECT_EQ (top[bank].ticked, c.current >= first && c.current < first + 8) << c.current;
            // Has to stop the test here, as the next line dereferences the pointer.
            ASSERT_NE (top[bank].subMenu, nullptr);
            const auto items = entries (*top[bank].subMenu);
            ASSERT_EQ (items.size(), 8u);
            for (int k = 0; k < 8; ++k)
            {
                const auto& item = items[static_cast<size_t> (k)];
                EXPECT_EQ (item.id, first + k + 1);
                EXPECT_EQ (item.text, presetName (first + k));
                EXPECT_EQ (item.ticked, first + k == c.current) << "sound " << first + k;
                EXPECT_EQ (item.subMenu, nullptr);
            }
        }
    }
}

TEST_F (PanelTest, MenuTicksFollowTheLoadNotTheKnobs)
{
    reactor.currentSound = 12;
    click (centre (40));
    const auto menu = panel->buildMenu (nullptr);
    const auto top = entries (menu);
    ASSERT_EQ (top.size(), 2u);
    EXPECT_TRUE (top[1].ticked);
    // Sound 12 is item 12 - 8 = 4 of the second bank, and the click on control 40 must not move
    // its tick.
    EXPECT_TRUE (entries (*top[1].subMenu)[4].ticked);
}

TEST_F (PanelTest, MenuLookWearsTheFaceplateColours)
{
    const auto look = panel->menuLook();
    ASSERT_NE (look, nullptr);
    EXPECT_EQ (look->findColour (juce::PopupMenu::backgroundColourId), juce::Colour (0xff45463e));
    EXPECT_EQ (look->findColour (juce::PopupMenu::textColourId), juce::Colour (0xfff8eed2));
    EXPECT_EQ (look->findColour (juce::PopupMenu::highlightedBackgroundColourId), juce::Colour (0xffefba68));
    EXPECT_EQ (look->findColour (juce::PopupMenu::highlightedTextColourId), juce::Colour (0xff201f1b));
    // The first look is still held, so a second object cannot reuse its address and unequal
    // pointers do mean two looks.
    EXPECT_NE (panel->menuLook(), look); // fresh for every opening
}

TEST_F (PanelTest, MenuHangsFromTheDisplayAtAnyScale)
{
    // The window scales and centres the faceplate with a transform.
    juce::Component window;
    window.setBounds (0, 0, 1200, 700);
    window.addAndMakeVisible (*panel);
    // clang-format off
    const struct { float scale, dx, dy; } cases[] = {
        { 1.0f, 0.0f, 0.0f }, { 0.75f, 202.5f, 91.25f }, { 2.0f, 10.0f, 4.0f },
    };
    // clang-format on
    for (const auto& c : cases)
    {
        panel->setTransform (juce::AffineTransform::scale (c.scale).translated (c.dx, c.dy));
        const auto options = panel->menuOptions();
        // The display in design pixels, scaled first and then shifted. At 0.75 its left edge is
        // 355 * 0.75 + 202.5 = 468.75 and its right edge 731.25; the enclosing integers 468 and
        // 732 give a width of 264 against 262.5, inside the tolerance of 2.
        const auto expected = juce::Rectangle<float> (355.0f, 15.0f, 350.0f, 40.0f)
                                  .transformedBy (juce::AffineTransform::scale (c.scale).translated (c.dx, c.dy));
        // The integer area on screen encloses the scaled display, within a pixel on each side.
        const auto area = options.getTargetScreenArea();
        EXPECT_TRUE (area.toFloat().contains (expected)) << c.scale;
        EXPECT_NEAR (area.getWidth(), expected.getWidth(), 2.0f) << c.scale;
        EXPECT_NEAR (area.getHeight(), expected.getHeight(), 2.0f) << c.scale;
        EXPECT_EQ (options.getMinimumWidth(), area.getWidth());
        EXPECT_EQ (options.getStandardItemHeight(), 25);
        EXPECT_EQ (options.getTargetComponent(), panel.get());
    }
    // The window only borrows the panel, which belongs to the fixture and outlives this local.
    window.removeChildComponent (panel.get());
}

TEST_F (PanelTest, ChoosingASoundLoadsItAndDismissingLoadsNothing)
{
    // Only 1 to 16 name a sound: 0 is a dismissal and 17 is one past the last.
    for (const int id : { 0, -1, 17, 100 })
        panel->choose (id);
    EXPECT_TRUE (host.events.empty());
    EXPECT_EQ (reactor.currentSound.load(), 0);

    for (const int id : { 13, 1, 16 })
    {
        host.events.clear();
        panel->choose (id);
        expectLoaded (id - 1);
    }

    // The ticked sound loads again, edits and all undone.
    click (centre (77));
    // Drops what the click itself recorded, so that only the events of the reload are judged.
    host.events.clear();
    panel->choose (16);
    expectLoaded (15);
}

// Opens the panel's menu and walks it with the menu's own keys into bank 0 or 1, to item 0..7 of
// it. All at once: on a bare X server the menu soon closes itself, as no window has the focus.
void walkMenu (Panel& panel, int bank, int item)
{
    trapXErrors();
    auto& desktop = juce::Desktop::getInstance();
    // Each menu level is a desktop component of its own, so one more shows that the menu opened
    // and two more that the submenu did.
    const int before = desktop.getNumComponents();
    panel.menu();
    ASSERT_EQ (desktop.getNumComponents(), before + 1);

    // clang-format off
    const auto key = [&] (int code)
    {
        // Looked up again for each key, because the last component is the frontmost one: the menu
        // at first, the submenu once Right has opened it.
        desktop.getComponent (desktop.getNumComponents() - 1)->keyPressed (juce::KeyPress (code));
    };
    // clang-format on
    for (int i = 0; i <= bank; ++i)
        key (juce::KeyPress::downKey);
    // Nothing is highlighted at first, so bank 1 took two Downs. Right opens the submenu with its
    // first item highlighted, so item 4 takes only four more.
    key (juce::KeyPress::rightKey);
    ASSERT_EQ (desktop.getNumComponents(), before + 2);
    for (int i = 0; i < item; ++i)
        key (juce::KeyPress::downKey);
}

TEST_F (PanelTest, PickingAnItemInTheOpenMenuLoadsItsSound)
{
    if (! hasDisplay())
        GTEST_SKIP() << "no display to open a pop-up menu on";
    for (const auto& [bank, item] : { std::pair (1, 4), std::pair (0, 0), std::pair (0, 6) })
    {
        host.events.clear();
        walkMenu (*panel, bank, item);
        // clang-format off
        juce::Desktop::getInstance().getComponent (juce::Desktop::getInstance().getNumComponents() - 1)
            ->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        // clang-format on
        pump (100);
        expectLoaded (8 * bank + item);
        EXPECT_FALSE (closeMenus());
    }
}

TEST_F (PanelTest, AChoiceArrivingAfterTheEditorClosedLoadsNothing)
{
    if (! hasDisplay())
        GTEST_SKIP() << "no display to open a pop-up menu on";
    walkMenu (*panel, 1, 4);
    // clang-format off
    auto* open = juce::Desktop::getInstance().getComponent (juce::Desktop::getInstance().getNumComponents() - 1);
    // The panel goes while its menu is still open. No messages are pumped before Return is
    // pressed, so the menu window is still there to take the key, and its choice arrives with no
    // panel left to load it.
    panel.reset();
    open->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    // clang-format on
    pump (100);
    EXPECT_TRUE (host.events.empty());
    EXPECT_EQ (reactor.currentSound.load(), 0);
    EXPECT_FALSE (closeMenus());
}
