// The faceplate as the LV2 UI, in a host window of the test's own on a display of its own: opened
// and closed again and again, dragged with the display's own pointer (XTEST), and watched while
// the host changes a control. The test is the host: it records what the UI writes and touches,
// and hands the writes on to the plug-in's ports as a host does, a block late.
#include "Expected.h"
#include "Lv2Host.h"
#include "PrivateServer.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <lv2/options/options.h>
#include <lv2/state/state.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <map>
#include <optional>
#include <dlfcn.h>
#include <thread>

namespace
{
using namespace host_expect;

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

// What the host hears from the UI, in order.
struct Heard
{
    enum Kind
    {
        write,
        grab,
        release
    } kind;
    std::uint32_t port;
    float value;
};

struct Spot
{
    int x, y;
};

struct Box
{
    int x, y, width, height;
    Spot centre() const { return { x + width / 2, y + height / 2 }; }
};

// The faceplate's knob cells in design pixels (69 x 95), as the faceplate lays them out.
Box knobCell (int index)
{
    return { 18 + 748 * ((index / 4) % 2) + 69 * (index % 4), 113 + 143 * (index / 8), 69, 95 };
}

// One connection to the test's own X server for the whole run, as a host keeps its own. Without
// Xvfb the tests skip.
class PrivateDisplay
{
public:
    PrivateDisplay()
    {
        if (test_display::PrivateServer::start())
            display = XOpenDisplay (nullptr);
    }

    // A connection to a server of its own, which the test may end.
    struct Apart
    {
    };
    explicit PrivateDisplay (Apart) : own (std::make_unique<test_display::PrivateServer>())
    {
        if (own->isRunning())
            display = XOpenDisplay (nullptr);
    }

    ~PrivateDisplay()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    static Display* get()
    {
        static PrivateDisplay instance;
        return instance.display;
    }

    // The connection to it; and the server's end while the connection stays, as when it crashes.
    Display* connection() const { return display; }
    void end()
    {
        if (own != nullptr)
            own->end();
    }

private:
    std::unique_ptr<test_display::PrivateServer> own;
    Display* display = nullptr;
};

// How many threads run once the UI has closed: the framework's threads are detached and leave the
// process a moment after they are stopped, so the count may take that moment to come down to
// `expected` (and after a while stays where it is).
int threadsAfterClosing (int expected)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (2);
    int count = lv2host::threadCount();
    for (; count != expected && std::chrono::steady_clock::now() < until; count = lv2host::threadCount())
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    return count;
}

class UiHost
{
public:
    UiHost()
    {
        // As the toolkits of real hosts do, X errors are noted, not fatal: on a bare server the
        // framework names window properties that no desktop has made yet.
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
        display = PrivateDisplay::get();
        if (display == nullptr)
            return;
        parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1300, 900, 0, 0, 0);
        XMapWindow (display, parent);
        XSync (display, False);

        auto* uis = lilv_plugin_get_uis (plugin.plugin);
        const auto* ui = lilv_uis_get (uis, lilv_uis_begin (uis));
        char* path = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_binary_uri (ui)), nullptr);
        library = dlopen (path, RTLD_NOW | RTLD_LOCAL);
        lilv_free (path);
        lilv_uis_free (uis);
        if (library != nullptr)
            if (auto* entry = reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (library, "lv2ui_descriptor")))
                descriptor = entry (0);
    }

    ~UiHost()
    {
        close();
        if (library != nullptr)
            dlclose (library);
        if (display != nullptr)
            XDestroyWindow (display, parent);
    }

    bool ready() const { return display != nullptr && descriptor != nullptr && plugin.made(); }

    bool open()
    {
        resizeFeature = { this, [] (LV2UI_Feature_Handle self, int width, int height) {
                             static_cast<UiHost*> (self)->askedSize = { width, height };
                             return 0;
                         } };
        touchFeature = { this, [] (LV2UI_Feature_Handle self, std::uint32_t port, bool grabbed) {
                            static_cast<UiHost*> (self)->heard.push_back ({ grabbed ? Heard::grab : Heard::release, port, 0.0f });
                        } };
        const LV2_Feature instanceAccess { LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle (plugin.instance) };
        const LV2_Feature parentWindow { LV2_UI__parent, reinterpret_cast<void*> (parent) };
        const LV2_Feature map { LV2_URID__map, &plugin.world.uris.mapFeature };
        const LV2_Feature resize { LV2_UI__resize, &resizeFeature };
        const LV2_Feature touch { LV2_UI__touch, &touchFeature };
        const LV2_Feature log { LV2_LOG__log, &plugin.log.feature };
        std::vector<const LV2_Feature*> features { &instanceAccess, &parentWindow, &map, &resize, &touch, &log };
        // The display's scale factor, where the test gives one.
        float scale = scaleOption.value_or (1.0f);
        const LV2_Options_Option options[] = {
            { LV2_OPTIONS_INSTANCE, 0, plugin.world.uris.map (LV2_UI__scaleFactor), sizeof scale, plugin.world.uris.map (LV2_ATOM__Float), &scale },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        const LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
        if (scaleOption)
            features.push_back (&optionsFeature);
        features.push_back (nullptr);
        const auto write = [] (LV2UI_Controller controller, std::uint32_t port, std::uint32_t size, std::uint32_t protocol, const void* buffer) {
            auto& host = *static_cast<UiHost*> (controller);
            float value = 0.0f;
            if (size == sizeof value && protocol == 0)
                std::memcpy (&value, buffer, sizeof value);
            EXPECT_EQ (std::this_thread::get_id(), host.uiThread) << "a write from a thread the host did not call on";
            host.heard.push_back ({ Heard::write, port, size == sizeof value && protocol == 0 ? value : -99.0f });
            host.undelivered.push_back ({ port, value });
        };
        handle = descriptor->instantiate (descriptor, kUri, "", write, this, &widget, features.data());
        if (handle == nullptr)
            return false;
        idleInterface = static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface));
        return idleInterface != nullptr;
    }

    void close()
    {
        if (handle != nullptr)
            descriptor->cleanup (handle);
        handle = nullptr;
    }

    // The host's UI loop for a while: idle calls at about 100 Hz, the X display kept moving.
    void idle (int milliseconds)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
        do
        {
            if (handle != nullptr)
                idleInterface->idle (handle);
            XSync (display, False);
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        } while (std::chrono::steady_clock::now() < until);
    }

    // The host hands the UI's oldest write on to its port (all of them when told), then runs a block.
    void deliverAndRun (bool all = false)
    {
        for (bool first = true; ! undelivered.empty() && (first || all); first = false)
        {
            plugin.control ("r" + std::to_string (undelivered.front().first)) = undelivered.front().second;
            undelivered.erase (undelivered.begin());
        }
        plugin.run (kBlock);
    }

    // The pointer, moved and pressed as a user does, at a point of the faceplate (design pixels,
    // at the faceplate's opening scale of 1).
    void pointer (Spot at)
    {
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates (display, reinterpret_cast<Window> (widget), DefaultRootWindow (display), at.x, at.y, &x, &y, &child);
        XTestFakeMotionEvent (display, -1, x, y, CurrentTime);
        XFlush (display);
    }

    void button (bool down)
    {
        XTestFakeButtonEvent (display, 1, down ? True : False, CurrentTime);
        XFlush (display);
    }

    // Once the faceplate has shown itself, the pointer goes to `at` and presses there.
    Spot press (Spot at)
    {
        idle (200);
        pointer (at);
        idle (50);
        button (true);
        idle (50);
        return at;
    }

    // A press and release there, and the faceplate's answer.
    void click (Spot at)
    {
        press (at);
        button (false);
        idle (100);
    }

    // The faceplate's pixels in an area, as the display shows them.
    std::vector<unsigned long> pixels (Box area)
    {
        std::vector<unsigned long> result;
        auto* image = XGetImage (display, reinterpret_cast<Window> (widget), area.x, area.y,
                                 static_cast<unsigned> (area.width), static_cast<unsigned> (area.height), AllPlanes, ZPixmap);
        if (image == nullptr)
            return result;
        for (int y = 0; y < area.height; ++y)
            for (int x = 0; x < area.width; ++x)
                result.push_back (XGetPixel (image, x, y));
        XDestroyImage (image);
        return result;
    }

    // The plug-in's state block, as its state interface stores it.
    juce::MemoryBlock stateBlock()
    {
        const auto stored = plugin.stored (std::string (kUri) + ":StateString");
        juce::MemoryBlock block;
        if (! stored || ! block.fromBase64Encoding (juce::String::fromUTF8 (reinterpret_cast<const char*> (stored->value.data()))) || block.getSize() != 400)
            block.setSize (400, true);
        return block;
    }

    // The value of parameter `index` in the state block, and an int field at `offset`.
    float stateValue (int index)
    {
        float value;
        std::memcpy (&value, static_cast<const char*> (stateBlock().getData()) + 8 + 4 * index, sizeof value);
        return value;
    }

    int stateInt (int offset)
    {
        return static_cast<int> (juce::ByteOrder::littleEndianInt (static_cast<const char*> (stateBlock().getData()) + offset));
    }

    // How often the notify port told the host in the last block that the saved state changed;
    // -1 when it holds no whole sequence inside its room, or an event of another kind.
    int stateChanges() const
    {
        const auto out = plugin.output ("notify");
        const std::string news = std::string ("object ") + LV2_STATE__StateChanged;
        if (! out.sequence || ! std::all_of (out.events.begin(), out.events.end(), [&] (const std::string& e) { return e == news; }))
            return -1;
        return static_cast<int> (out.events.size());
    }

    lv2host::World world { juce::File (KVARN_LV2_BUNDLE).getParentDirectory().getFullPathName().toStdString() };
    lv2host::Plugin plugin { world, kUri, kRate };
    Display* display = nullptr;
    Window parent = 0;
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    LV2UI_Handle handle = nullptr;
    LV2UI_Widget widget = nullptr;
    const LV2UI_Idle_Interface* idleInterface = nullptr;
    LV2UI_Resize resizeFeature {};
    LV2UI_Touch touchFeature {};
    std::pair<int, int> askedSize { 0, 0 };
    std::optional<float> scaleOption;
    const std::thread::id uiThread = std::this_thread::get_id();
    std::vector<Heard> heard;
    std::vector<std::pair<std::uint32_t, float>> undelivered;
};

// The language switch's halves, in design pixels.
constexpr Spot kEnglish { 284, 27 }, kSwedish { 250, 27 };

class Lv2Ui : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (host.display == nullptr)
            GTEST_SKIP() << "no X server of its own (Xvfb -displayfd) could be started here";
        ASSERT_TRUE (host.ready()) << "no UI or plug-in";
        host.plugin.run (kBlock);
    }

    UiHost host;
};

// The UI opens in the host's window at the faceplate's size, asks the host for that size, and
// closes again, as often as the host likes; while no UI is open, no thread of the plug-in's runs.
TEST_F (Lv2Ui, OpensAndClosesAgainAndAgainLeavingNoThreadBehind)
{
    const int before = lv2host::threadCount();
    for (int round = 0; round < 5; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        ASSERT_TRUE (host.open());
        host.idle (150);
        host.plugin.run (kBlock);

        Window root, parentOfWidget, *children = nullptr;
        unsigned count = 0;
        ASSERT_TRUE (XQueryTree (host.display, reinterpret_cast<Window> (host.widget), &root, &parentOfWidget, &children, &count));
        if (children != nullptr)
            XFree (children);
        EXPECT_EQ (parentOfWidget, host.parent);
        XWindowAttributes attributes;
        ASSERT_TRUE (XGetWindowAttributes (host.display, reinterpret_cast<Window> (host.widget), &attributes));
        EXPECT_EQ (attributes.width, 1060);
        EXPECT_EQ (attributes.height, 690);
        EXPECT_EQ (attributes.map_state, IsViewable);
        EXPECT_EQ (host.askedSize, std::make_pair (1060, 690));

        host.close();
        EXPECT_EQ (threadsAfterClosing (before), before);
    }
    EXPECT_TRUE (host.heard.empty()) << "an opened and closed UI changes nothing";
}

// The faceplate takes the size the host gives it, and asks the host for the size its own corner is
// dragged to, in its proportions; the width is kept with the plug-in's state.
TEST_F (Lv2Ui, TakesTheHostsSizeAndAsksForTheOneItsCornerIsDraggedTo)
{
    ASSERT_TRUE (host.open());
    host.idle (100);
    const auto* resize = static_cast<const LV2UI_Resize*> (host.descriptor->extension_data (LV2_UI__resize));
    ASSERT_NE (resize, nullptr);
    EXPECT_EQ (resize->ui_resize (host.handle, 1200, 690), 0);
    host.idle (100);
    XWindowAttributes attributes;
    ASSERT_TRUE (XGetWindowAttributes (host.display, reinterpret_cast<Window> (host.widget), &attributes));
    EXPECT_EQ (attributes.width, 1200);
    EXPECT_EQ (attributes.height, 690);
    EXPECT_EQ (host.askedSize, std::make_pair (1060, 690)) << "a size the host set is not asked back";
    EXPECT_EQ (host.stateInt (396), 1200);

    // The corner, dragged 200 pixels out: the faceplate asks for its new size, in proportion.
    host.press ({ 1194, 684 });
    host.pointer ({ 1394, 884 });
    host.idle (100);
    host.button (false);
    host.idle (100);
    EXPECT_GT (host.askedSize.first, 1200);
    EXPECT_NEAR (static_cast<double> (host.askedSize.first) / host.askedSize.second, 1060.0 / 690.0, 0.01);
    EXPECT_EQ (host.stateInt (396), host.askedSize.first);
}

// A drag on the FILTER knob reaches the host as writes to its port, all inside one touch; the
// host hands each on a block late, and the plug-in's value never steps back to an older one.
TEST_F (Lv2Ui, ADragIsAPortWriteInsideATouchAndNeverComesBackAsAJump)
{
    constexpr int kFilter = 12;
    ASSERT_TRUE (host.open());
    const auto centre = host.press (knobCell (kFilter).centre());

    float last = host.stateValue (kFilter);
    for (int step = 1; step <= 9; ++step)
    {
        host.pointer ({ centre.x, centre.y - 3 * step });
        host.idle (40);
        host.deliverAndRun();
        const float now = host.stateValue (kFilter);
        EXPECT_GE (now, last) << "step " << step;
        last = now;
    }
    host.button (false);
    host.idle (100);
    for (int k = 0; k < 20; ++k)
        host.deliverAndRun();

    ASSERT_GE (host.heard.size(), 3u);
    EXPECT_EQ (host.heard.front().kind, Heard::grab);
    EXPECT_EQ (host.heard.back().kind, Heard::release);
    float previous = -1.0f;
    for (const auto& h : host.heard)
    {
        EXPECT_EQ (h.port, static_cast<std::uint32_t> (kFilter));
        if (h.kind == Heard::write)
        {
            EXPECT_GE (h.value, previous);
            previous = h.value;
        }
    }
    // 27 pixels up from the default 0.39, at 135 pixels to the knob's whole range.
    EXPECT_NEAR (previous, expectedDefault (kFilter) + 27.0f / 135.0f, 1e-6f);
    EXPECT_EQ (host.stateValue (kFilter), previous);
    EXPECT_EQ (host.plugin.control ("r12"), previous);
}

// A host that keeps a value of its own over the faceplate's (automation it plays back) hands none
// of the UI's writes on: the faceplate's value holds for a moment, as a write on its way would,
// and then the host's value is taken, so that plug-in and host agree again.
TEST_F (Lv2Ui, AHostThatKeepsItsOwnValueHasItTakenAfterASecond)
{
    constexpr int kFilter = 12;
    host.plugin.control ("r12") = 0.2f;
    host.plugin.run (kBlock);
    ASSERT_TRUE (host.open());
    const auto centre = host.press (knobCell (kFilter).centre());
    host.pointer ({ centre.x, centre.y - 27 });
    host.idle (50);
    host.button (false);
    host.idle (100);
    host.undelivered.clear();
    const float dragged = host.stateValue (kFilter);
    EXPECT_NEAR (dragged, 0.4f, 1e-6f);

    const int blocksInASecond = static_cast<int> (kRate) / kBlock;
    for (int k = 0; k < blocksInASecond / 2; ++k)
        host.plugin.run (kBlock);
    EXPECT_EQ (host.stateValue (kFilter), dragged);
    for (int k = 0; k < blocksInASecond; ++k)
        host.plugin.run (kBlock);
    EXPECT_EQ (host.stateValue (kFilter), 0.2f);
}

// The host's change of a control shows on the faceplate's knob, and only there.
TEST_F (Lv2Ui, AControlChangedByTheHostShowsOnTheFaceplate)
{
    ASSERT_TRUE (host.open());
    host.pointer ({ 5, 5 }); // off the controls, so that no knob is lit up under the pointer
    host.idle (300);
    const auto filterBefore = host.pixels (knobCell (12));
    const auto resonanceBefore = host.pixels (knobCell (13));
    ASSERT_FALSE (filterBefore.empty());

    host.plugin.control ("r12") = 1.0f;
    host.plugin.run (kBlock);
    host.idle (300);
    EXPECT_NE (host.pixels (knobCell (12)), filterBefore);
    EXPECT_EQ (host.pixels (knobCell (13)), resonanceBefore);
    EXPECT_TRUE (host.heard.empty()) << "the host's own change is not written back";
}

// The next-sound arrow loads a built-in sound: all 96 values reach the host in index order, each
// in a touch of its own, and once the host has handed them on, plug-in and host agree.
TEST_F (Lv2Ui, LoadingASoundWritesEveryValueInOrderEachInATouch)
{
    ASSERT_TRUE (host.open());
    host.press ({ 727, 35 });
    host.button (false);
    host.idle (100);

    ASSERT_EQ (host.heard.size(), 3u * kNumParams);
    for (int i = 0; i < kNumParams; ++i)
    {
        SCOPED_TRACE ("parameter " + std::to_string (i));
        const auto port = static_cast<std::uint32_t> (i);
        EXPECT_EQ (host.heard[3 * static_cast<size_t> (i)].kind, Heard::grab);
        EXPECT_EQ (host.heard[3 * static_cast<size_t> (i) + 1].kind, Heard::write);
        EXPECT_EQ (host.heard[3 * static_cast<size_t> (i) + 2].kind, Heard::release);
        for (size_t k = 0; k < 3; ++k)
            EXPECT_EQ (host.heard[3 * static_cast<size_t> (i) + k].port, port);
    }
    host.deliverAndRun (true);
    host.plugin.run (kBlock);
    for (int i = 0; i < kNumParams; ++i)
        EXPECT_EQ (host.stateValue (i), host.plugin.control ("r" + std::to_string (i))) << "parameter " << i;
}

// A state the host restores while the UI is open reaches the host's controls at the next idle
// call, without touches: a restore is no user's gesture.
TEST_F (Lv2Ui, ARestoredStateReachesTheHostsControls)
{
    lv2host::Plugin other (host.world, kUri, kRate);
    ASSERT_TRUE (other.made());
    other.control ("r12") = 0.77f;
    other.control ("r60") = -0.5f;
    other.run (kBlock);
    auto* state = other.save();

    ASSERT_TRUE (host.open());
    host.idle (100);
    // Restored on a thread of the host's other than its UI thread; the writes come from idle calls.
    std::thread restoring ([&] { host.plugin.restore (state, false); });
    restoring.join();
    lilv_state_free (state);
    EXPECT_TRUE (host.heard.empty());
    host.idle (100);

    std::map<std::uint32_t, float> written;
    for (const auto& h : host.heard)
    {
        EXPECT_EQ (h.kind, Heard::write);
        written[h.port] = h.value;
    }
    ASSERT_EQ (written.size(), 2u);
    EXPECT_EQ (written[12], 0.77f);
    EXPECT_NEAR (written[60], -0.5f, 1e-6f);
}

// The host hears that the saved state changed, once, in the block after the faceplate changed it
// in a way no port shows: the language, the built-in sound, the width by the faceplate's own
// corner. What the host did itself (a control, a restore on another thread, the window's size),
// and what reaches it through the ports alone (a drag, RESET of the sound it has), it does not
// hear so; nor does it in the blocks after, the UI's writes handed on in them.
TEST_F (Lv2Ui, TheHostHearsOfAChangeToTheSavedStateThatNoPortShowsOnceInTheNextBlock)
{
    lv2host::Plugin other (host.world, kUri, kRate);
    ASSERT_TRUE (other.made());
    other.run (kBlock);
    auto* swedish = other.save(); // sound 0, the faceplate in Swedish
    const auto* resize = static_cast<const LV2UI_Resize*> (host.descriptor->extension_data (LV2_UI__resize));
    ASSERT_NE (resize, nullptr);
    ASSERT_TRUE (host.open());
    host.idle (200);
    host.plugin.run (kBlock);
    ASSERT_EQ (host.stateChanges(), 0);

    size_t heardBefore = 0;
    struct Step
    {
        const char* what;
        std::function<void()> act;
        int told;
        std::function<bool()> done; // the step did what it says
    };
    // clang-format off
    const Step steps[] = {
        { "the language switched to English", [&] { host.click (kEnglish); }, 1,
          [&] { return host.stateInt (392) == 1; } },
        { "a control the host changed", [&] { host.plugin.control ("r12") = 0.9f; }, 0,
          [&] { return host.stateValue (12) == 0.9f; } },
        { "the next built-in sound loaded", [&] { host.click ({ 727, 35 }); }, 1,
          [&] { return host.stateInt (4) == 1; } },
        { "a state restored on another thread", [&] { std::thread ([&] { host.plugin.restore (swedish, false); }).join(); host.idle (100); }, 0,
          [&] { return host.stateInt (4) == 0 && host.stateInt (392) == 0; } },
        { "a knob dragged", [&] {
              const auto centre = host.press (knobCell (12).centre());
              host.pointer ({ centre.x, centre.y - 20 });
              host.idle (50);
              host.button (false);
              host.idle (100); }, 0,
          [&] { return host.stateValue (12) > expectedDefault (12) + 0.1f; } },
        { "RESET of the sound the host restored", [&] { host.click ({ 980, 35 }); }, 0,
          [&] { return host.heard.size() - heardBefore == 3u * kNumParams; } },
        { "the faceplate sized by the host", [&] { resize->ui_resize (host.handle, 1200, 690); host.idle (100); }, 0,
          [&] { return host.stateInt (396) == 1200; } },
        { "the faceplate's corner dragged", [&] {
              host.press ({ 1194, 684 });
              host.pointer ({ 1294, 784 });
              host.idle (100);
              host.button (false);
              host.idle (100); }, 1,
          [&] { return host.stateInt (396) > 1200; } },
    };
    // clang-format on
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        heardBefore = host.heard.size();
        step.act();
        host.plugin.run (kBlock);
        EXPECT_EQ (host.stateChanges(), step.told);
        host.deliverAndRun (true);
        EXPECT_EQ (host.stateChanges(), 0);
        host.plugin.run (kBlock);
        EXPECT_EQ (host.stateChanges(), 0);
        EXPECT_TRUE (step.done());
    }
    lilv_state_free (swedish);
}

// News the notify port has no room for waits for a block that has: a byte too few for it, and the
// block holds an empty sequence; the next with room enough tells it. Left unconnected, the port
// is harmless, and the news waits for it as well.
TEST_F (Lv2Ui, NewsOfAChangeWaitsForANotifyPortWithRoomForIt)
{
    ASSERT_TRUE (host.open());
    host.click (kEnglish);
    host.plugin.offerRoom ("notify", 39);
    host.plugin.run (kBlock);
    EXPECT_EQ (host.stateChanges(), 0);
    host.plugin.offerRoom ("notify", 40);
    host.plugin.run (kBlock);
    EXPECT_EQ (host.stateChanges(), 1);

    host.plugin.disconnect ("notify");
    host.click (kSwedish);
    host.plugin.run (kBlock);
    EXPECT_TRUE (host.plugin.output ("notify").untouched);
    EXPECT_EQ (host.stateInt (392), 0);
    host.plugin.reconnect ("notify");
    host.plugin.run (kBlock);
    EXPECT_EQ (host.stateChanges(), 1);
    host.plugin.run (kBlock);
    EXPECT_EQ (host.stateChanges(), 0);
}
// The size of the faceplate's window on the display.
std::pair<int, int> shownSize (UiHost& host)
{
    XWindowAttributes attributes {};
    XGetWindowAttributes (host.display, reinterpret_cast<Window> (host.widget), &attributes);
    return { attributes.width, attributes.height };
}

// A UI of `plugin` in the window `parent`, through the descriptor `host` loaded, made with no more
// than it needs: it writes nowhere, and logs into the plug-in's log.
LV2UI_Handle openPlainUi (UiHost& host, lv2host::Plugin& plugin, Window parent, LV2UI_Widget& widget)
{
    const LV2_Feature instanceAccess { LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle (plugin.instance) };
    const LV2_Feature parentWindow { LV2_UI__parent, reinterpret_cast<void*> (parent) };
    const LV2_Feature map { LV2_URID__map, &host.world.uris.mapFeature };
    const LV2_Feature log { LV2_LOG__log, &plugin.log.feature };
    const LV2_Feature* features[] = { &instanceAccess, &parentWindow, &map, &log, nullptr };
    const auto write = [] (LV2UI_Controller, std::uint32_t, std::uint32_t, std::uint32_t, const void*) {};
    return host.descriptor->instantiate (host.descriptor, kUri, "", write, nullptr, &widget, features);
}

// A host's scale factor counts from 75 % to 200 %; what is not a positive number counts as 1.
TEST_F (Lv2Ui, OpensAtTheHostsScaleWithinTheFaceplatesRange)
{
    const float inf = std::numeric_limits<float>::infinity();
    // clang-format off
    const struct { float scale; int width, height; } cases[] = {
        { 1.0f, 1060, 690 }, { 1.5f, 1590, 1035 }, { 2.0f, 2120, 1380 }, { 16.0f, 2120, 1380 }, { 100.0f, 2120, 1380 },
        { 0.75f, 795, 518 }, { 0.1f, 795, 518 }, { inf, 1060, 690 }, { -inf, 1060, 690 },
        { std::numeric_limits<float>::quiet_NaN(), 1060, 690 }, { -2.0f, 1060, 690 }, { 0.0f, 1060, 690 },
    };
    // clang-format on
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("scale " + std::to_string (c.scale));
        host.scaleOption = c.scale;
        ASSERT_TRUE (host.open());
        host.idle (100);
        EXPECT_EQ (host.askedSize.first, c.width);
        EXPECT_NEAR (host.askedSize.second, c.height, 1);
        EXPECT_EQ (shownSize (host), host.askedSize);
        host.close();
    }
    EXPECT_EQ (host.stateInt (396), 1060) << "the faceplate's own width stays as it was";
}

// A size from the host is held within the faceplate's range at its scale (795 .. 2120 wide and
// 518 .. 1380 high at 1, twice that at 2); one of no pixels changes nothing.
TEST_F (Lv2Ui, TakesTheHostsSizeOnlyWithinTheFaceplatesRange)
{
    const auto* resize = static_cast<const LV2UI_Resize*> (host.descriptor->extension_data (LV2_UI__resize));
    ASSERT_NE (resize, nullptr);
    struct Case
    {
        float scale;
        int width, height;
        bool taken;
        int shownWidth, shownHeight;
    };
    const Case cases[] = {
        { 1.0f, 1200, 690, true, 1200, 690 },
        { 1.0f, 32767, 32767, true, 2120, 1380 },
        { 1.0f, INT_MAX, 700, true, 2120, 700 },
        { 1.0f, 100, 100, true, 795, 518 },
        { 1.0f, -1, -1, false, 795, 518 },
        { 1.0f, 0, 900, false, 795, 518 },
        { 1.0f, INT_MIN, 900, false, 795, 518 },
        { 2.0f, 32767, 32767, true, 4240, 2760 },
        { 2.0f, 1000, 700, true, 1590, 1036 },
    };
    float scale = 0.0f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.width) + " x " + std::to_string (c.height) + " at " + std::to_string (c.scale));
        if (c.scale != scale)
        {
            host.close();
            host.scaleOption = scale = c.scale;
            ASSERT_TRUE (host.open());
            host.idle (100);
        }
        EXPECT_EQ (resize->ui_resize (host.handle, c.width, c.height) == 0, c.taken);
        host.idle (150); // painted at that size
        EXPECT_EQ (shownSize (host), std::make_pair (c.shownWidth, c.shownHeight));
    }
}

// Faceplates of two instances asked for on two of the host's threads: while one is open on one
// thread, the other is refused with a line in the host's log and the first goes on working; once
// the first is closed, the second opens on its own thread, and then the first is refused there.
TEST_F (Lv2Ui, ASecondThreadsFaceplateIsRefusedWhileTheFirstThreadsIsOpen)
{
    lv2host::Plugin other (host.world, kUri, kRate);
    ASSERT_TRUE (other.made());
    // The other host thread's UI, through the same descriptor; it only makes, idles and closes.
    const auto openOther = [&] (LV2UI_Widget& widget) { return openPlainUi (host, other, host.parent, widget); };

    ASSERT_TRUE (host.open());
    std::atomic<bool> tried { false };
    LV2UI_Handle refused = nullptr;
    std::thread second ([&] {
        LV2UI_Widget widget = nullptr;
        refused = openOther (widget);
        tried = true;
    });
    while (! tried) // the first thread's faceplate is busy all the while
        host.idle (20);
    second.join();
    EXPECT_EQ (refused, nullptr);
    ASSERT_EQ (other.log.lines.size(), 1u);
    EXPECT_NE (other.log.lines[0].find ("another of the host's threads"), std::string::npos) << other.log.lines[0];
    const auto before = host.pixels (knobCell (12));
    host.plugin.control ("r12") = 1.0f;
    host.plugin.run (kBlock);
    host.idle (300);
    EXPECT_NE (host.pixels (knobCell (12)), before) << "the first faceplate still follows its plug-in";
    host.close();

    std::atomic<int> opened { -1 }; // 1 open, 0 refused
    std::atomic<bool> done { false };
    std::thread later ([&] {
        LV2UI_Widget widget = nullptr;
        auto* handle = openOther (widget);
        opened = handle != nullptr ? 1 : 0;
        const auto* idle = static_cast<const LV2UI_Idle_Interface*> (host.descriptor->extension_data (LV2_UI__idleInterface));
        while (handle != nullptr && ! done)
        {
            idle->idle (handle);
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        if (handle != nullptr)
            host.descriptor->cleanup (handle);
    });
    while (opened < 0)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    EXPECT_EQ (opened, 1);
    EXPECT_FALSE (host.open()) << "the first thread's faceplate waits while the second's is open";
    done = true;
    later.join();
    ASSERT_EQ (host.plugin.log.lines.size(), 1u);
    EXPECT_TRUE (host.open()) << "and opens once it is closed";
    host.idle (100);
}
// The X server of a faceplate goes away while it is open: the faceplate's windows go with it, and
// the host (one that outlives a lost connection of its own) goes on: its idle calls, its blocks
// and its closing of the UI all return, and a faceplate opens again on a server that is there.
TEST_F (Lv2Ui, AServerThatGoesAwayTakesTheFaceplateNotTheHost)
{
    const std::string ownDisplay = std::getenv ("DISPLAY");
    // The host outlives a lost connection of its own.
    const XIOErrorHandler hostsOwn = [] (Display*) { return 0; };
    const auto before = XSetIOErrorHandler (hostsOwn);
    {
        PrivateDisplay going { PrivateDisplay::Apart {} }; // names itself in DISPLAY, where the faceplate's framework connects
        ASSERT_NE (going.connection(), nullptr);
        XSetIOErrorExitHandler (
            going.connection(), [] (Display*, void*) {}, nullptr);
        const auto parent = XCreateSimpleWindow (going.connection(), DefaultRootWindow (going.connection()), 0, 0, 1300, 900, 0, 0, 0);
        XMapWindow (going.connection(), parent);
        XSync (going.connection(), False);

        LV2UI_Widget widget = nullptr;
        auto* handle = openPlainUi (host, host.plugin, parent, widget);
        setenv ("DISPLAY", ownDisplay.c_str(), 1);
        ASSERT_NE (handle, nullptr);
        const auto* idle = static_cast<const LV2UI_Idle_Interface*> (host.descriptor->extension_data (LV2_UI__idleInterface));
        const auto idleFor = [&] (int milliseconds) {
            for (int i = 0; i < milliseconds / 10; ++i, std::this_thread::sleep_for (std::chrono::milliseconds (10)))
                EXPECT_EQ (idle->idle (handle), 0);
        };
        idleFor (300);

        going.end();
        idleFor (300);
        host.plugin.run (kBlock);
        host.descriptor->cleanup (handle);
        EXPECT_EQ (XSetIOErrorHandler (hostsOwn), hostsOwn) << "the host's handler is back in place";
    }
    XSetIOErrorHandler (before);

    ASSERT_TRUE (host.open()) << "a faceplate on the host's own display";
    host.idle (200);
    EXPECT_EQ (shownSize (host), std::make_pair (1060, 690));
}
} // namespace
