#pragma once

#include "editor/Panel.h"
#include "processor/Sounds.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>
#include <vector>

// Under a bare X server (no window manager) the framework asks for the window manager's WM_STATE
// atom when a window such as a pop-up menu appears; the atom does not exist and Xlib's default
// handler ends the process. A plug-in's host traps X errors; the tests do the same.
inline void trapXErrors()
{
    using Handler = int (*) (void*, void*);
    using SetHandler = Handler (*) (Handler);
    // clang-format off
    static const bool trapped = []
    {
        // Opens the framework's display connection first, so that nothing resets the handler.
        juce::ignoreUnused (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay());
        if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD))
            if (auto set = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")))
                set ([] (void*, void*) { return 0; });
        return true;
    }();
    // clang-format on
    (void) trapped;
}

// Pop-up menus need a display to open on; without one the framework finds no display for a
// point and fails. Tests that open a menu skip when there is none.
inline bool hasDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

// What a host sees of the processor: every gesture, every value (0..1) and every change report.
struct Host : juce::AudioProcessorListener
{
    enum Kind
    {
        kBegin,
        kSet,
        kEnd
    };

    struct Event
    {
        Kind kind;
        int index;
        float value;
    };

    std::vector<Event> events;
    std::vector<ChangeDetails> changes;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        events.push_back ({ kSet, index, value });
    }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.push_back ({ kBegin, index, 0.0f });
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.push_back ({ kEnd, index, 0.0f });
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        changes.push_back (details);
    }

    // Indices whose gesture opened, in order; and whether every begin found its end, with no
    // gesture opened twice and no value written outside a gesture.
    std::vector<int> begun() const
    {
        std::vector<int> out;
        for (const auto& e : events)
            if (e.kind == kBegin)
                out.push_back (e.index);
        return out;
    }

    bool balanced() const
    {
        std::vector<bool> open (gj::kNumParams, false);
        for (const auto& e : events)
        {
            const auto i = static_cast<size_t> (e.index);
            if (e.kind == kBegin && open[i])
                return false;
            if (e.kind != kBegin && ! open[i])
                return false;
            if (e.kind != kSet)
                open[i] = e.kind == kBegin;
        }
        for (bool o : open)
            if (o)
                return false;
        return true;
    }
};

namespace juce
{
// The framework's own message-loop step, which its plug-in message thread on Linux also calls.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

// Runs the message loop for a while, so timers and asynchronous callbacks get their turn.
inline void pump (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

// Whether a pop-up menu is open; closes it and lets the framework take its windows away.
inline bool closeMenus()
{
    const bool open = juce::PopupMenu::dismissAllActiveMenus();
    pump (60);
    return open;
}

// A real Panel on a real processor, with the host listening and mouse events made by hand.
class PanelTest : public ::testing::Test
{
protected:
    PanelTest() { reactor.addListener (&host); }

    juce::MouseEvent event (juce::Point<int> at, juce::Point<int> down, juce::ModifierKeys mods, bool dragged)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), mods,
                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, panel.get(), panel.get(), now,
                 down.toFloat(), now, 1, dragged };
    }

    void press (juce::Point<int> at, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        panel->mouseDown (event (at, at, mods, false));
    }
    void drag (juce::Point<int> from, juce::Point<int> to,
               juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, bool dragged = true)
    {
        panel->mouseDrag (event (to, from, mods, dragged));
    }
    void release (juce::Point<int> from, juce::Point<int> to, bool dragged)
    {
        panel->mouseUp (event (to, from, juce::ModifierKeys(), dragged));
    }
    void click (juce::Point<int> at, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        press (at, mods);
        release (at, at, false);
    }

    float value (int index) const { return reactor.params[static_cast<size_t> (index)]->get(); }

    // Writes real values without gestures, as restoring a state would, and forgets the writes.
    void preset (int index, float v)
    {
        testing_support::setParameter (reactor, index, v);
        host.events.clear();
    }

    // The host saw sound t loaded: 96 one-step gestures in index order, with t's values.
    void expectLoaded (int t) const
    {
        const auto sound = gj::sound (t);
        EXPECT_EQ (reactor.currentSound.load(), t);
        ASSERT_EQ (host.events.size(), 3u * gj::kNumParams);
        for (int i = 0; i < gj::kNumParams; ++i)
        {
            const auto* parameter = reactor.params[static_cast<size_t> (i)];
            const auto at = static_cast<size_t> (3 * i);
            EXPECT_EQ (host.events[at].kind, Host::kBegin);
            EXPECT_EQ (host.events[at + 1].kind, Host::kSet);
            EXPECT_EQ (host.events[at + 2].kind, Host::kEnd);
            for (size_t k = at; k < at + 3; ++k)
                EXPECT_EQ (host.events[k].index, i);
            EXPECT_FLOAT_EQ (host.events[at + 1].value, parameter->convertTo0to1 (sound[static_cast<size_t> (i)]));
            // Knobs land exactly; a matrix depth within the rounding of its trip through 0..1.
            EXPECT_NEAR (value (i), sound[static_cast<size_t> (i)], i < gj::kMatrix ? 0.0 : 1.0e-6) << "parameter " << i;
        }
    }

    Host host;
    Reactor reactor;
    std::unique_ptr<Panel> panel = std::make_unique<Panel> (reactor);
};

// Centre of knob 0..31 or matrix cell 32..95 in design pixels.
inline juce::Point<int> centre (int index)
{
    if (index < gj::kMatrix)
        return { 18 + 748 * ((index / 4) % 2) + 69 * (index % 4) + 34, 113 + 143 * (index / 8) + 47 };
    const int m = index - gj::kMatrix;
    return { 393 + 42 * (m % 8) + 21, 143 + 42 * (m / 8) + 21 };
}
