// The framework declares the step of its Linux message loop in its plug-in wrappers' own header,
// whose classes need its X window system's declaration: the module header gives that to code that
// asks for the X headers with it. A file of its own, so that the X headers' names (Window, None,
// Status and the like) reach nothing else.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

#include "lv2/MessageLoop.h"

namespace lv2
{
void runPendingMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}
} // namespace lv2
