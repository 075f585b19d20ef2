/*
 * Checks how the editor window fits its 1060 by 690 panel into whatever size it gets. The panel
 * keeps its own coordinates and is drawn through a transform: one scale, the smaller of the two
 * side ratios, and an offset that centres it. The width travels through the Reactor's editorWidth,
 * read when a window opens and written when it is resized, so it outlives the window. A ScopedHome
 * stands first in each test because opening a window reads the language setting.
 */
#include "EditorSupport.h"

using editor_support::ScopedHome;

namespace
{
struct Opening
{
    int storedWidth;
    int width, height;
    float scale, dx, dy;
};

// Both scales must agree and the off-diagonal terms be exactly zero, so the panel is neither
// stretched nor turned. The offsets get a tolerance because the tables give them to five decimals.
void expectTransform (const Window& window, float scale, float dx, float dy)
{
    const auto t = window.panel.getTransform();
    EXPECT_FLOAT_EQ (t.mat00, scale);
    EXPECT_FLOAT_EQ (t.mat11, scale);
    EXPECT_EQ (t.mat01, 0.0f);
    EXPECT_EQ (t.mat10, 0.0f);
    EXPECT_NEAR (t.mat02, dx, 1e-4);
    EXPECT_NEAR (t.mat12, dy, 1e-4);
}
} // namespace

TEST (Window, OpensAtTheStoredWidthWithTheHeightRoundedHalfToEven)
{
    const ScopedHome home;
    // clang-format off
    const Opening cases[] = {
        { 1060, 1060, 690, 1.0f, 0.0f, 0.0f },
        { 795, 795, 518, 0.75f, 0.0f, 0.25f }, // 517.5 goes to the even 518
        { 901, 901, 586, 586.0f / 690.0f, 0.38406f, 0.0f }, // the rounded height limits the scale
        { 1007, 1007, 656, 0.95f, 0.0f, 0.25f }, // 655.5 goes to the even 656
        { 1200, 1200, 781, 781.0f / 690.0f, 0.10144f, 0.0f },
        { 2120, 2120, 1380, 2.0f, 0.0f, 0.0f },
    };
    // clang-format on
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.storedWidth);
        Reactor reactor;
        // Stored before the window is built, as the width is read on opening.
        reactor.editorWidth.store (c.storedWidth);
        const Window window (reactor);
        EXPECT_EQ (window.getWidth(), c.width);
        EXPECT_EQ (window.getHeight(), c.height);
        // For width 901 the height is 901 * 690 / 1060 = 586.5, rounded to the even 586. The scale
        // is then 586 / 690 = 0.84928, less than 901 / 1060 = 0.85, the panel is 900.232 wide, and
        // half the remainder gives dx = 0.38406.
        expectTransform (window, c.scale, c.dx, c.dy);
        EXPECT_EQ (reactor.editorWidth.load(), c.width);
        // The bounds stay at the design size whatever the window's size; scaling them too would
        // apply the scale twice.
        EXPECT_EQ (window.panel.getBounds(), juce::Rectangle<int> (0, 0, 1060, 690));
    }
}

TEST (Window, IsResizableWithinLimitsAtTheFaceplatesAspectRatio)
{
    const ScopedHome home;
    Reactor reactor;
    Window window (reactor);
    EXPECT_TRUE (window.isResizable());
    auto* limits = window.getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), 795);
    EXPECT_EQ (limits->getMinimumHeight(), 518);
    EXPECT_EQ (limits->getMaximumWidth(), 2120);
    EXPECT_EQ (limits->getMaximumHeight(), 1380);
    EXPECT_DOUBLE_EQ (limits->getFixedAspectRatio(), 1060.0 / 690.0);

    // A user's drag goes through the constrainer: too small a size lands on the limit.
    window.setBoundsConstrained ({ 0, 0, 400, 300 });
    EXPECT_GE (window.getWidth(), 795);
    EXPECT_GE (window.getHeight(), 518);
    // Whole pixels cannot hold the ratio exactly: 795 / 518 = 1.5347 against 1.5362, a gap of
    // 0.0015 that the tolerance allows.
    EXPECT_NEAR (window.getWidth() / static_cast<double> (window.getHeight()), 1060.0 / 690.0, 0.002);
    EXPECT_EQ (reactor.editorWidth.load(), window.getWidth());
}

TEST (Window, HostImposedSizesAreFittedCentredAndTheWidthStoredWithinLimits)
{
    const ScopedHome home;
    // At 600 by 390 the height limits the scale: 390 / 690 = 0.56522 makes the panel 599.130 wide,
    // leaving 0.43478 at each side. The drawing follows the size given, but the stored width is
    // held within 795 to 2120, so 600 is stored as 795 and 3180 as 2120.
    const struct
    {
        int width, height;
        float scale, dx, dy;
        int stored;
    } cases[] = {
        // clang-format off
        { 1200, 690, 1.0f, 70.0f, 0.0f, 1200 },  // bars left and right
        { 1060, 800, 1.0f, 0.0f, 55.0f, 1060 },  // bars above and below
        { 3180, 2070, 3.0f, 0.0f, 0.0f, 2120 },  // a host ignoring the limits
        { 600, 390, 390.0f / 690.0f, 0.43478f, 0.0f, 795 },
    };
    // clang-format on
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height));
        Reactor reactor;
        Window window (reactor);
        // setSize() does not pass through the constrainer, which lets sizes outside the limits
        // reach the window as a host may impose them.
        window.setSize (c.width, c.height);
        expectTransform (window, c.scale, c.dx, c.dy);
        EXPECT_EQ (reactor.editorWidth.load(), c.stored);
    }
}

TEST (Window, TheNextEditorOpensAtTheWidthTheLastOneLeft)
{
    const ScopedHome home;
    // The inner scope destroys the first window before the next opens, so the width can pass
    // through the Reactor alone. The height is not kept: 690 is forgotten and 1200 * 690 / 1060 =
    // 781.13 gives 781.
    Reactor reactor;
    {
        Window window (reactor);
        window.setSize (1200, 690);
    }
    const Window next (reactor);
    EXPECT_EQ (next.getWidth(), 1200);
    EXPECT_EQ (next.getHeight(), 781);
}

TEST (Window, AnEmptySizeChangesNothing)
{
    const ScopedHome home;
    // A zero on either side would make the scale zero and the stored width meaningless, so each
    // side is tried alone and then both.
    for (const auto& size : { juce::Point<int> (0, 690), juce::Point<int> (1200, 0), juce::Point<int> (0, 0) })
    {
        Reactor reactor;
        reactor.editorWidth.store (901);
        Window window (reactor);
        const auto before = window.panel.getTransform();
        window.setSize (size.x, size.y);
        EXPECT_EQ (window.panel.getTransform(), before);
        EXPECT_EQ (reactor.editorWidth.load(), 901);
    }
}

TEST (Window, IsTheProcessorsEditor)
{
    const ScopedHome home;
    Reactor reactor;
    // The caller owns the editor that createEditor() returns. Declared after the reactor, the
    // pointer is destroyed first, so the editor is gone before its processor.
    std::unique_ptr<juce::AudioProcessorEditor> editor (reactor.createEditor());
    EXPECT_NE (dynamic_cast<Window*> (editor.get()), nullptr);
}
