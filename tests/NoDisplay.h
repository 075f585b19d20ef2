#pragma once

#include <cstdlib>

// With DISPLAY unset the framework falls back to display :0, where some other test may have
// started an X server of its own (or a desktop runs), and a test process would draw on it and die
// with it. A test process without a display gets one instead that no X server can ever answer
// on: nothing can exist below /dev/null.
namespace no_display
{
constexpr const char* kDisplay = "/dev/null/no-display:0";

inline void unlessOneIsGiven()
{
    const char* display = std::getenv ("DISPLAY");
    if (display == nullptr || *display == '\0')
        setenv ("DISPLAY", kDisplay, 1);
}
} // namespace no_display
