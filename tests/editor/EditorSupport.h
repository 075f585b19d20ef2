#pragma once

#include "editor/Window.h"
#include "processor/Reactor.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace editor_support
{
// Points HOME at a fresh folder for the life of the object, so the settings file is never the
// real user's.
struct ScopedHome
{
    testing_support::ScratchFolder folder;
    const juce::File& dir = folder.dir;
    juce::String previous = juce::SystemStats::getEnvironmentVariable ("HOME", {});

    ScopedHome() { setenv ("HOME", dir.getFullPathName().toRawUTF8(), 1); }
    ~ScopedHome() { setenv ("HOME", previous.toRawUTF8(), 1); }

    juce::File settingsFile() const { return dir.getChildFile ("Tolvbit").getChildFile ("GJUTERIET.settings"); }
};

using testing_support::setParameter;

// The picture a window of the stored width (or of the given size) shows.
inline juce::Image snapshot (Reactor& reactor, juce::Point<int> size = {}, int hover = -1)
{
    Window window (reactor);
    if (size != juce::Point<int>())
        window.setSize (size.x, size.y);
    window.panel.highlight (hover);
    return window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
}

inline juce::uint32 argb (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getARGB();
}
} // namespace editor_support
