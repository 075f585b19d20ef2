// The framework declares its X window system in its public module header only for code that asks
// for the X headers with it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/XConnection.h"

#include <atomic>

namespace xconnection
{
namespace
{
std::atomic<int> faceplates { 0 };

// The connection whose loss no longer ends the process. Read by Xlib's handler on whatever thread
// meets a lost connection; written on the message thread.
std::atomic<::Display*> guarded { nullptr };

// Xlib, the framework's, loaded at run time as the framework loads it.
juce::DynamicLibrary& xlib()
{
    static juce::DynamicLibrary library ("libX11.so.6");
    return library;
}

using SetHandler = XIOErrorHandler (*) (XIOErrorHandler);
using SetExitHandler = void (*) (::Display*, XIOErrorExitHandler, void*);
XIOErrorHandler previousHandler = nullptr;
bool handling = false;

// Xlib's handler of a lost connection is one for the whole process, and its default ends the
// process. Ours says nothing of the plug-in's connection, which its exit handler then takes
// over, and hands every other connection to the handler it found there (the host's, or Xlib's).
int onLostConnection (::Display* display)
{
    if (display == guarded.load())
        return 0;
    return previousHandler != nullptr ? previousHandler (display) : 0;
}

// The handler found there back in place, unless another has been put over ours since.
void letGo()
{
    guarded = nullptr;
    if (! handling)
        return;
    handling = false;
    if (auto* setHandler = reinterpret_cast<SetHandler> (xlib().getFunction ("XSetIOErrorHandler")))
    {
        const auto current = setHandler (previousHandler);
        if (current != onLostConnection)
            setHandler (current);
    }
}

bool inPlugin()
{
    return ! juce::JUCEApplicationBase::isStandaloneApp();
}

void close()
{
    if (faceplates.load() == 0 && juce::XWindowSystem::getInstanceWithoutCreating() != nullptr)
    {
        letGo();
        juce::XWindowSystem::deleteInstance();
    }
}

// The server has gone: every window of the plug-in leaves the desktop, and the connection closes.
// It runs as a message of its own, outside the framework's reading of the dead connection.
void lost()
{
    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        if (auto* peer = juce::ComponentPeer::getPeer (i))
            peer->getComponent().removeFromDesktop();
    letGo();
    juce::XWindowSystem::deleteInstance();
}
} // namespace

void closeWhileNoFaceplate()
{
    if (inPlugin())
        juce::MessageManager::callAsync (close);
}

void faceplateOpened()
{
    ++faceplates;
}

void faceplateClosed()
{
    if (--faceplates > 0)
        return;
    letGo(); // now: the framework may go before the message below runs
    closeWhileNoFaceplate();
}

void survive()
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;
    if (! inPlugin() || display == nullptr || display == guarded.load())
        return;
    // The lost connection's last word is then its exit handler's: this one lets the process go
    // on, and the connection's reader, finding nothing more, returns to the message loop, where
    // the connection ends. An Xlib older than 1.7 has no exit handler to change.
    auto* setHandler = reinterpret_cast<SetHandler> (xlib().getFunction ("XSetIOErrorHandler"));
    auto* setExitHandler = reinterpret_cast<SetExitHandler> (xlib().getFunction ("XSetIOErrorExitHandler"));
    if (setHandler == nullptr || setExitHandler == nullptr)
        return;
    guarded = display;
    setExitHandler (
        display, [] (::Display*, void*) { juce::MessageManager::callAsync (lost); }, nullptr);
    if (! handling)
    {
        previousHandler = setHandler (onLostConnection);
        handling = true;
    }
}
} // namespace xconnection
