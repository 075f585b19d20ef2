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
::Display* guarded = nullptr; // the connection whose loss no longer ends the process; message thread

bool inPlugin()
{
    return ! juce::JUCEApplicationBase::isStandaloneApp();
}

void close()
{
    if (faceplates.load() == 0 && juce::XWindowSystem::getInstanceWithoutCreating() != nullptr)
    {
        guarded = nullptr;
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
    guarded = nullptr;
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
    if (--faceplates == 0)
        closeWhileNoFaceplate();
}

void survive()
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;
    if (! inPlugin() || display == nullptr || display == guarded)
        return;
    // Xlib's last word on a lost connection is to end the process; this one lets it go on, and
    // the connection's reader, finding nothing more, returns to the message loop, where it ends.
    // Xlib is the framework's, loaded at run time; one older than 1.7 has no such word to change.
    static juce::DynamicLibrary xlib ("libX11.so.6");
    using SetExitHandler = void (*) (::Display*, XIOErrorExitHandler, void*);
    if (auto* setExitHandler = reinterpret_cast<SetExitHandler> (xlib.getFunction ("XSetIOErrorExitHandler")))
    {
        guarded = display;
        setExitHandler (
            display, [] (::Display*, void*) { juce::MessageManager::callAsync (lost); }, nullptr);
    }
}
} // namespace xconnection
