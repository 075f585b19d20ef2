#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <lv2/ui/ui.h>

#include <memory>

namespace lv2
{
class Instance;

// The faceplate as the host's UI: the processor's own editor in a window of the host's, reaching
// the processor directly. The host's UI thread is its message thread, and the host's idle calls
// run its messages: nothing of it runs on a thread of its own making.
//
// Every parameter change the faceplate makes goes to the host as a write to the parameter's
// control port, inside the host's touch of that port while a gesture is open; whatever changed a
// parameter elsewhere (a restored state) is written at the next idle call.
class Editor final : private juce::ComponentListener
{
public:
    // What the host offers; resize and touch may be missing.
    struct Host
    {
        LV2UI_Write_Function write = nullptr;
        LV2UI_Controller controller = nullptr;
        const LV2UI_Resize* resize = nullptr;
        const LV2UI_Touch* touch = nullptr;
    };

    Editor (Instance& instance, Host host, void* parentWindow, float scale);
    ~Editor() override;

    LV2UI_Widget widget() const;

    // The host's idle call: the messages that came in since the last one, then what the host has
    // still to hear. Non-zero would mean the UI closed itself, which it never does.
    int idle();

    // The host makes the window this size (also by resizing it on the display): the faceplate
    // fills it, with bars where its proportions differ.
    int resizeFromHost (int width, int height);

    // Called by the instance on this UI's thread: parameter `index` has the real value `value`,
    // or a gesture on it opens or closes.
    void changed (int index, float value);
    void touched (int index, bool grabbed);

private:
    class Frame;

    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

    // Fits the frame to the editor and asks the host for that size.
    void followEditor();

    // Writes the parameters the host is behind on.
    void tellHost();

    const juce::ScopedJuceInitialiser_GUI framework; // first made, last gone
    Instance& instance;
    const Host host;
    std::unique_ptr<Frame> frame;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool fitting = false; // while the frame and the editor are being matched in size

    JUCE_DECLARE_NON_COPYABLE (Editor)
};
} // namespace lv2
