// Xlib's names clash with the framework's, so its one use in the host tests lives here alone.
#include <X11/Xlib.h>

#include <initializer_list>

namespace test_display
{
// The framework looks these atoms up without making them, as a window manager makes them; on a
// server without one, a top-level window of the framework's would die of the missing atoms. They
// are made here and stay with the server.
void makeWindowManagerAtoms()
{
    if (auto* display = XOpenDisplay (nullptr))
    {
        for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
                                  "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
            XInternAtom (display, name, False);
        XCloseDisplay (display);
    }
}
} // namespace test_display
