#include "EditorSupport.h"
#include "editor/Tele.h"

#include <cmath>
#include <functional>
#include <vector>

using editor_support::argb;
using editor_support::ScopedHome;
using editor_support::setParameter;
using editor_support::snapshot;

namespace
{
constexpr juce::uint32 kInk = 0xff201f1b;
constexpr juce::uint32 kAmber = 0xffefba68;
constexpr juce::uint32 kSocket = 0xff15130f;

juce::Colour at (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y);
}

// Whether two pictures agree inside a design-space area (they are taken at scale 1).
bool sameArea (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (argb (a, x, y) != argb (b, x, y))
                return false;
    return true;
}
} // namespace

TEST (PanelValue, TextsAtBothEndsOfEveryRange)
{
    const struct
    {
        int index;
        const char* atZero;
        const char* atOne;
    } cases[] = {
        { gj::kInterval, "-24 st", "24 st" },
        { gj::kFine, "-40 ct", "40 ct" },
        { gj::kCutoff, "32 Hz", "20171 Hz" },
        { gj::kLfoA, "0.03 Hz", "25.60 Hz" },
        { gj::kLfoB, "0.062x", "16.000x" },
        { gj::kEchoTime, "35 ms", "945 ms" },
        { gj::kShapeA, "0%", "100%" },
        { gj::kY, "0%", "100%" },
        { gj::matrixIndex (7, 7), "0%", "100%" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (Panel::value (c.index, 0.0f), c.atZero) << c.index;
        EXPECT_EQ (Panel::value (c.index, 1.0f), c.atOne) << c.index;
    }
    EXPECT_EQ (Panel::value (gj::kMatrix, -1.0f), "-100%");
}

TEST (PanelValue, IntervalAndLfoBRoundTiesAsTheEnginePlaysThemOthersToEven)
{
    const struct
    {
        int index;
        float v;
        const char* text;
    } cases[] = {
        // clang-format off
        { gj::kInterval, 0.5104166865348816f, "1 st" },  // 48 v is exactly 24.5: the engine plays +1
        { gj::kInterval, 0.5f / 48.0f, "-23 st" },       // 48 v is exactly 0.5
        { gj::kInterval, 0.52f, "1 st" },
        { gj::kLfoB, 0.5625f, "2.000x" },                // 8 v is exactly 4.5
        { gj::kLfoB, 0.3125f, "0.500x" },                // 8 v is exactly 2.5
        { gj::kLfoB, 0.56f, "1.000x" },
        { gj::kFine, 0.50625f, "0 ct" },                 // 80 v is 40.5: to the even 40
        { gj::kFine, 0.51875f, "2 ct" },                 // 41.5: to the even 42
        { gj::kShapeA, 0.125f, "12%" },                  // 12.5: to the even 12
        { gj::kShapeA, 0.685f, "68%" },                  // the float product is 68.5
        { gj::matrixIndex (1, 2), -0.125f, "-12%" },
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ (Panel::value (c.index, c.v), c.text) << c.index << " at " << c.v;
}

TEST (PanelPaint, BarsBesideAHostImposedSizeAreInk)
{
    const ScopedHome home;
    const struct
    {
        juce::Point<int> size;
        juce::Point<int> bars[2];
        juce::Point<int> faceplate; // a point on the rails or the display, never ink
    } cases[] = {
        { { 1200, 690 }, { { 35, 345 }, { 1165, 345 } }, { 74, 345 } },
        { { 1060, 800 }, { { 530, 25 }, { 530, 780 } }, { 530, 90 } },
    };
    for (const auto& c : cases)
    {
        Reactor reactor;
        const auto picture = snapshot (reactor, c.size);
        ASSERT_EQ (picture.getWidth(), c.size.x);
        for (const auto& bar : c.bars)
            EXPECT_EQ (argb (picture, bar.x, bar.y), kInk) << bar.toString();
        EXPECT_NE (argb (picture, c.faceplate.x, c.faceplate.y), kInk);
    }
}

TEST (PanelPaint, AMatrixCellShowsADotOnlyForANonZeroDepth)
{
    const ScopedHome home;
    // LFO A > PITCH: cell (393, 143), centre (414, 164); the probe sits off the sign's arms.
    const int cell = gj::matrixIndex (0, 0), x = 411, y = 167;
    const struct
    {
        float depth;
        int sign; // 0 empty socket, +1 amber dot, -1 green dot
    } cases[] = { { 0.0f, 0 }, { -0.0f, 0 }, { 1.0f, 1 }, { 0.0001f, 1 }, { -1.0f, -1 }, { -0.0001f, -1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.depth);
        Reactor reactor;
        setParameter (reactor, cell, c.depth);
        const auto pixel = at (snapshot (reactor), x, y);
        if (c.sign == 0)
            EXPECT_EQ (pixel.getARGB(), kSocket);
        else if (c.sign > 0)
        {
            EXPECT_GT (pixel.getRed(), 120);
            EXPECT_GT (pixel.getRed(), pixel.getBlue() + 40);
        }
        else
        {
            EXPECT_GT (pixel.getGreen(), 100);
            EXPECT_GE (pixel.getGreen(), pixel.getRed());
        }
    }
}

TEST (PanelPaint, TheChosenLanguageHalfIsLit)
{
    const ScopedHome home;
    for (const bool english : { false, true })
    {
        Reactor reactor;
        reactor.english.store (english);
        const auto picture = snapshot (reactor);
        const auto swedish = at (picture, 250, 17), other = at (picture, 284, 17);
        const auto lit = english ? other : swedish, dark = english ? swedish : other;
        EXPECT_GT (lit.getRed(), 200) << english;
        EXPECT_LT (dark.getRed(), 150) << english;
    }
}

TEST (PanelPaint, TheXYDotSitsOnTheCrosshairAtThePadsCorners)
{
    const ScopedHome home;
    const struct
    {
        float xy;
        juce::Point<int> dot, farCorner;
    } cases[] = { { 0.0f, { 389, 641 }, { 715, 510 } }, { 1.0f, { 715, 510 }, { 389, 641 } } };
    for (const auto& c : cases)
    {
        Reactor reactor;
        setParameter (reactor, gj::kX, c.xy);
        setParameter (reactor, gj::kY, c.xy);
        const auto picture = snapshot (reactor);
        EXPECT_EQ (argb (picture, c.dot.x, c.dot.y), kAmber) << c.xy;
        EXPECT_LT (at (picture, c.farCorner.x, c.farCorner.y).getRed(), 100) << c.xy;
    }
}

TEST (PanelPaint, AHoveredKnobHasAnAmberScale)
{
    const ScopedHome home;
    Reactor reactor;
    // The top major tick of knob 0 runs up from (52, 135.3) to (52, 131).
    const auto plain = at (snapshot (reactor), 52, 133), hovered = at (snapshot (reactor, {}, 0), 52, 133);
    EXPECT_LT (hovered.getBlue() + 10, plain.getBlue());
    EXPECT_GT (hovered.getRed(), 120);
}

TEST (PanelPaint, TheHintLineNamesAHoveredMatrixCellOnly)
{
    const ScopedHome home;
    Reactor reactor;
    const juce::Rectangle<int> hintLine { 316, 478, 428, 27 };
    const auto none = snapshot (reactor);
    EXPECT_TRUE (sameArea (none, snapshot (reactor, {}, 5), hintLine)) << "a knob keeps the fixed hint";
    EXPECT_FALSE (sameArea (none, snapshot (reactor, {}, gj::matrixIndex (1, 1)), hintLine));
}

TEST (PanelPaint, SwitchingTheLanguageChangesOnlyTheBilingualTexts)
{
    const ScopedHome home;
    Reactor reactor;
    const auto swedish = snapshot (reactor);
    reactor.english.store (true);
    const auto english = snapshot (reactor);

    const struct
    {
        juce::Rectangle<int> area;
        bool changes;
    } cases[] = {
        { { 770, 15, 131, 40 }, true },   // MUTATE / MUTERA
        { { 913, 15, 133, 40 }, true },   // RESET / ÅTERSTÄLL
        { { 27, 79, 151, 23 }, false },   // "01    GENERATOR"
        { { 87, 113, 69, 18 }, true },    // SHAPE B / FORM B
        { { 18, 542, 69, 95 }, false },   // DRIFT knob: same name, same value
        { { 319, 143, 70, 336 }, false }, // source names
        { { 393, 111, 42, 30 }, true },   // PITCH / TON
        { { 760, 650, 288, 36 }, false }, // footer
    };
    for (const auto& c : cases)
        EXPECT_EQ (! sameArea (swedish, english, c.area), c.changes) << c.area.toString();
}

TEST (PanelPaint, TheOscilloscopeRunsFromTheOldestSlotToTheNewest)
{
    const ScopedHome home;
    const struct
    {
        std::uint32_t count, oldest;
    } cases[] = { { 40, 10 }, { 41, 11 }, { 0xfffffffcu, 255 }, { 0, 0 } };
    for (const auto& c : cases)
    {
        Reactor reactor;
        reactor.scopeCount.store (c.count);
        // The oldest slot high, the newest low, everything else on the centre line.
        reactor.scope[c.oldest].store (0.9f);
        reactor.scope[(c.oldest + 255) % 256].store (-0.9f);
        const auto picture = snapshot (reactor);
        EXPECT_GT (at (picture, 28, 655).getRed(), 120) << c.count;  // rising out of y 651.9 at x 28
        EXPECT_GT (at (picture, 283, 684).getRed(), 120) << c.count; // falling to y 686.1 at x 283
        EXPECT_LT (at (picture, 150, 655).getRed(), 100) << c.count; // nothing high in between
    }
}

namespace
{
// What an open window's screen holds: painted whole when it opens or the host resizes it, and
// otherwise, at each tick of the panel's timer, only where the panel reports a change, over
// what was there before. A change the panel fails to report stays stale on this screen.
struct Screen
{
    Window& window;
    juce::Image picture;

    explicit Screen (Window& w) : window (w)
    {
        paintWhole();
        window.panel.changedAreas(); // the panel's first look sees what the first paint drew
    }

    // As the window system's peer repaints: into a picture of the areas' bounds, whose corner is
    // the context's origin, clipped to the areas, then copied area by area onto the screen.
    void paint (const juce::RectangleList<int>& areas)
    {
        const auto bounds = areas.getBounds();
        juce::Image part (juce::Image::RGB, bounds.getWidth(), bounds.getHeight(), true);
        auto clip = areas;
        clip.offsetAll (-bounds.getX(), -bounds.getY());
        {
            juce::LowLevelGraphicsSoftwareRenderer context (part, -bounds.getPosition(), clip);
            juce::Graphics g (context);
            window.paintEntireComponent (g, true);
        }
        juce::Graphics screen (picture);
        for (const auto& area : areas)
            screen.drawImageAt (part.getClippedImage (area - bounds.getPosition()), area.getX(), area.getY());
    }

    void paintWhole()
    {
        picture = juce::Image (juce::Image::RGB, window.getWidth(), window.getHeight(), true);
        paint (juce::RectangleList<int> (window.getLocalBounds()));
    }

    // One tick: the areas the panel reports, in design pixels. After a resize the framework
    // itself repaints what lies outside the faceplate (the bars and the resize corner); the
    // faceplate is left to the panel, over a screen of garbage.
    juce::RectangleList<int> tick()
    {
        const auto reported = window.panel.changedAreas();
        juce::RectangleList<int> areas;
        for (const auto& area : reported)
            areas.add (window.getLocalArea (&window.panel, area));
        if (picture.getBounds() != window.getLocalBounds())
        {
            picture = juce::Image (juce::Image::RGB, window.getWidth(), window.getHeight(), false);
            picture.clear (picture.getBounds(), juce::Colours::magenta);
            juce::RectangleList<int> framework (window.getLocalBounds());
            framework.subtract (window.getLocalArea (&window.panel, window.panel.getLocalBounds()));
            for (auto* child : window.getChildren())
                if (child != &window.panel)
                    framework.add (child->getBounds());
            areas.add (framework);
        }
        if (! areas.isEmpty())
            paint (areas);
        return reported;
    }
};

enum class Reach
{
    nothing, // nothing the faceplate shows has changed: no repaint at all
    part,    // a part of the plate
    whole    // the whole plate
};

struct Step
{
    const char* change;
    std::function<void()> apply;
    Reach reach;
    bool resizes = false;
};

void fillTrace (Reactor& reactor, std::uint32_t count, float level)
{
    for (size_t i = 0; i < reactor.scope.size(); ++i)
        reactor.scope[i].store (level * static_cast<float> (std::sin (0.21 * static_cast<double> (i))));
    reactor.scopeCount.store (count);
}

// Every kind of change the faceplate follows, in a sequence that moves each part and takes it
// back, so that a part left stale by a missed repaint shows.
std::vector<Step> changes (Reactor& reactor, Window& window)
{
    auto& hover = window.panel.inside().hover;
    return {
        { "nothing", [] {}, Reach::nothing },
        { "a knob", [&] { setParameter (reactor, gj::kCutoff, 0.9f); }, Reach::part },
        { "a knob to the end of its scale", [&] { setParameter (reactor, gj::kInterval, 1.0f); }, Reach::part },
        { "a depth from nothing", [&] { setParameter (reactor, gj::matrixIndex (2, 3), -0.5f); }, Reach::part },
        { "a depth to full", [&] { setParameter (reactor, gj::matrixIndex (2, 3), 1.0f); }, Reach::part },
        { "X to the pad's right edge", [&] { setParameter (reactor, gj::kX, 1.0f); }, Reach::part },
        { "Y to the pad's bottom", [&] { setParameter (reactor, gj::kY, 0.0f); }, Reach::part },
        { "X and Y inside", [&] { setParameter (reactor, gj::kX, 0.3f); setParameter (reactor, gj::kY, 0.7f); }, Reach::part },
        { "hover on a knob", [&] { hover = 5; }, Reach::part },
        { "hover on a cell", [&] { hover = gj::matrixIndex (1, 0); }, Reach::part },
        { "the hovered cell's depth", [&] { setParameter (reactor, gj::matrixIndex (1, 0), 0.25f); }, Reach::part },
        { "hover on the next cell", [&] { hover = gj::matrixIndex (1, 1); }, Reach::part },
        { "hover from a cell to a knob", [&] { hover = 12; }, Reach::part },
        { "no hover", [&] { hover = -1; }, Reach::part },
        { "still nothing", [] {}, Reach::nothing },
        { "the ring filling", [&] { fillTrace (reactor, 1000, 0.8f); }, Reach::part },
        { "the ring moving on", [&] { reactor.scopeCount.store (1400); }, Reach::part },
        { "the ring falling silent", [&] { fillTrace (reactor, 2000, 0.0f); }, Reach::part },
        { "the count moving over a silent ring", [&] { reactor.scopeCount.store (2400); }, Reach::nothing },
        { "a loud trace past its plate", [&] { fillTrace (reactor, 3000, 1.8f); }, Reach::part },
        { "the trace back within", [&] { fillTrace (reactor, 3000, 0.5f); }, Reach::part },
        { "English", [&] { reactor.english.store (true); }, Reach::whole },
        { "another sound", [&] { reactor.loadSound (3); }, Reach::whole },
        { "the last cell, hovered and set", [&] { hover = 95; setParameter (reactor, 95, -1.0f); }, Reach::part },
        { "Swedish", [&] { reactor.english.store (false); }, Reach::whole },
        { "a host's size", [&] { window.setSize (1200, 690); hover = 0; }, Reach::whole, true },
        { "twice the size", [&] { window.setSize (2120, 1380); }, Reach::whole, true },
        { "the knob again at twice the size", [&] { setParameter (reactor, gj::kCutoff, 0.1f); }, Reach::part },
        { "the smallest size", [&] { window.setSize (795, 518); }, Reach::whole, true },
        { "the ring at the smallest size", [&] { fillTrace (reactor, 5000, -0.6f); }, Reach::part },
    };
}

void expectReach (const juce::RectangleList<int>& reported, Reach reach, const char* change)
{
    const bool whole = reported.containsRectangle ({ 0, 0, 1060, 690 });
    EXPECT_EQ (reported.isEmpty(), reach == Reach::nothing) << change;
    EXPECT_EQ (whole, reach == Reach::whole) << change;
}
} // namespace

TEST (PanelPaint, AnOpenWindowRepaintsExactlyAsANewOneWouldDraw)
{
    // The panel repaints only what changed, and the still part of the faceplate is kept between
    // repaints; through any sequence of changes the screen must show what a new window draws.
    const ScopedHome home;
    Reactor reactor;
    reactor.editorWidth.store (901); // a scale and offsets that fall between pixels
    Window window (reactor);
    Screen screen (window);

    for (const auto& step : changes (reactor, window))
    {
        step.apply();
        expectReach (screen.tick(), step.reach, step.change);
        const auto fresh = snapshot (reactor, { window.getWidth(), window.getHeight() }, window.panel.inside().hover);
        EXPECT_TRUE (sameArea (screen.picture, fresh, fresh.getBounds())) << step.change;
    }
}

TEST (PanelPaint, TheKeptPictureEqualsDrawingEverything)
{
    // A panel painted on its own draws every element itself; inside a window at scale 1 it is
    // painted over the kept still picture, and after the first paint only where it changed. The
    // two must agree wherever the window's resize corner does not cover the faceplate.
    const ScopedHome home;
    Reactor reactor;
    Window window (reactor);
    Screen screen (window);

    for (const auto& step : changes (reactor, window))
    {
        if (step.resizes)
            continue;
        step.apply();
        screen.tick();
        Window other (reactor);
        other.panel.highlight (window.panel.inside().hover);
        const auto alone = other.panel.createComponentSnapshot (other.panel.getLocalBounds(), true, 1.0f);
        EXPECT_TRUE (sameArea (screen.picture, alone, { 0, 0, 1060, 670 })) << step.change;
        EXPECT_TRUE (sameArea (screen.picture, alone, { 0, 670, 1030, 20 })) << step.change;
    }
}

TEST (TeleChassis, CoversThePlateWithInkAndGroovesBothRailsAlike)
{
    juce::Image image (juce::Image::ARGB, 1060, 690, true);
    {
        juce::Graphics g (image);
        tele::chassis (g, 1060, 690);
    }
    EXPECT_EQ (argb (image, 530, 345), kInk);
    EXPECT_EQ (argb (image, 10, 345), kInk);   // just right of the left rail
    EXPECT_EQ (argb (image, 1050, 345), kInk); // just left of the right rail
    // Grooves at 2, 4 and 7 from each rail's left edge, from the top (y 2) down: lighter than the
    // rail beside them.
    for (const int rail : { 0, 1051 })
        for (const int offset : { 2, 4, 7 })
        {
            const int x = rail + offset;
            const int plain = rail + (offset == 2 ? 1 : (offset == 4 ? 5 : 6));
            EXPECT_GT (at (image, x, 345).getBrightness(), at (image, plain, 345).getBrightness()) << x;
            EXPECT_GT (at (image, x, 2).getBrightness(), at (image, plain, 2).getBrightness()) << x;
        }
}

TEST (PanelPaint, AKnobPointsAtTheEndsOfItsScale)
{
    const ScopedHome home;
    // Knob 0 turns about (52, 158); its pointer runs from 0.23 to 0.95 of the knob's radius
    // (21.33) at clock angle 4.9 v - 2.45: down-left at 0, down-right at 1.
    const struct
    {
        float v;
        juce::Point<int> onPointer, mirror;
    } cases[] = { { 0.0f, { 44, 168 }, { 60, 168 } }, { 1.0f, { 60, 168 }, { 44, 168 } } };
    for (const auto& c : cases)
    {
        Reactor reactor;
        setParameter (reactor, gj::kShapeA, c.v);
        const auto picture = snapshot (reactor);
        EXPECT_GT (at (picture, c.onPointer.x, c.onPointer.y).getBrightness(), 0.75f) << c.v;
        EXPECT_LT (at (picture, c.mirror.x, c.mirror.y).getBrightness(), 0.4f) << c.v;
    }
}
