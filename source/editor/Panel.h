#pragma once

#include "editor/PanelLayout.h"
#include "processor/Reactor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

// The whole faceplate: one component in the fixed 1060 x 690 design space, drawn in code; about
// 30 times a second, at the display's vertical blanks, it repaints whatever has changed since the
// last look. The window scales it with a transform.
class Panel : public juce::Component
{
public:
    static constexpr int kWidth = layout::kWidth;
    static constexpr int kHeight = layout::kHeight;
    static constexpr int kPad = 96; // value of `active` while the X/Y pad holds its two gestures
    static constexpr double kLooksPerSecond = 30.0;

    explicit Panel (Reactor& reactor);
    ~Panel() override;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    // The look at what changed, and its repaint: at a vertical blank a thirtieth of a second or
    // more after the last.
    void look();

    // The areas, in design pixels, whose pixels may differ from what the faceplate showed when this
    // was last asked: a control whose value or highlight changed, the X/Y pad, the hint line, the
    // oscilloscope when its trace moved, and the whole plate on a new language, sound or scale, or
    // after a paint the panel did not ask for. Any repaint also takes the plate's top-left pixel.
    // Nothing when nothing changed. Remembers what it saw; the timer repaints what it returns.
    juce::RectangleList<int> changedAreas();

    // Index 0..95 of the knob or matrix cell at p, or -1.
    int hit (juce::Point<int> p) const;

    // Lights control `index` (0..95; -1 for none) as the pointer over it does.
    void highlight (int index) { hover = index; }

    // Writes parameter `index` from a real value, clamped into its range; opens no gesture.
    void set (int index, float value);

    // Closes the open gesture, if any.
    void finish();

    // Opens the two-bank preset menu at the preset display.
    void menu();

    // The preset menu as menu() shows it, built afresh from currentSound and the language.
    juce::PopupMenu buildMenu (juce::LookAndFeel* look);

    // The menu's look in four colours of the faceplate, made fresh for each opening.
    std::shared_ptr<juce::LookAndFeel_V4> menuLook() const;

    // Where the menu opens: on the preset display's rectangle on screen, at any scale.
    juce::PopupMenu::Options menuOptions();

    // The menu's result: ids 1..16 load sounds 0..15; anything else (0 is dismissal) is ignored.
    void choose (int id);

    // A fresh variation of the present sound; bold for a wider spread (Shift).
    void mutate (bool bold);

    // Display text of parameter `index` at real value v.
    static juce::String value (int index, float v);

    // Paints the window's ink and, underneath the faceplate, the picture of everything on it that
    // does not move (it changes only with the language, the sound shown, the hovered control and
    // the scale), kept in device pixels so that a repaint copies it instead of drawing it again;
    // paint() then draws only what moves. Where the context cannot take the picture pixel for
    // pixel, it paints the ink alone and paint() draws everything. Called by Window::paint.
    void paintUnderneath (juce::Graphics& g);

    // The mouse's state, for tests to read and set up: the control pressed (kPad for the pad, -1
    // for none), the one the pointer is over (-1 for none), and MUTATE's random source.
    struct Inside
    {
        int& active;
        int& hover;
        juce::Random& mutation;
    };
    Inside inside() { return { active, hover, mutation }; }

private:
    Reactor& processor;
    int active = -1;
    int hover = -1;
    float pressValue = 0.0f;
    juce::Random mutation;

    void paintStill (juce::Graphics& g, bool english, int sound, int lit) const; // lit: the highlighted control
    void paintMoving (juce::Graphics& g, bool english, const gj::ParamValues& snapshot) const;

    // The still picture, plainly and with every control highlighted, and what it was drawn for.
    struct Backdrop
    {
        juce::Image plain, lit;
        juce::AffineTransform transform;
        bool english = false;
        int sound = -1;
        const juce::LowLevelGraphicsContext* shownIn = nullptr; // the context it was last painted into
    };
    Backdrop backdrop;

    // Everything the faceplate's pixels depend on, as changedAreas() last saw it.
    struct Seen
    {
        gj::ParamValues values {};
        std::array<float, Reactor::kScopeSize> trace {}; // oldest slot first
        juce::AffineTransform transform;
        int hover = -1;
        int sound = -1;
        bool english = false;
        bool valid = false;
    };
    Seen seen;

    // The bounds of what the looks since the last paint asked to repaint, in design pixels.
    juce::Rectangle<int> asked;

    // The display's vertical blanks, which repaint the window anyway: the faceplate keeps no
    // timer of its own to wake the process.
    juce::VBlankAttachment blanks;
    double lastLook = 0.0; // milliseconds

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Panel)
};
