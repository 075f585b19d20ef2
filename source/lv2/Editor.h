#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <lv2/ui/ui.h>

#include <memory>
#include <optional>
#include <string>

namespace lv2
{
class Instance;

// The faceplate as the host's UI: the processor's own editor in a window of the host's, reaching
// the processor directly. The host's UI thread is its message thread, and the host's idle calls
// run its messages: nothing of it runs on a thread of its own making. The framework has one
// message thread in a process, so the faceplates open at one time (of every instance) all live on
// one of the host's threads; a faceplate asked for on another thread meanwhile is refused.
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

    // The faceplate in the host's window at the host's scale factor (75 % .. 200 %; a scale that
    // is not a positive number is taken as 1), or null with the reason in `refusal`.
    static std::unique_ptr<Editor> open (Instance& instance, Host host, void* parentWindow, float scale, std::string& refusal);
    ~Editor() override;

    LV2UI_Widget widget() const;

    // The host's idle call: the messages that came in since the last one, then what the host has
    // still to hear. Non-zero would mean the UI closed itself, which it never does.
    int idle();

    // The host makes the window this size (also by resizing it on the display): the faceplate
    // fills it, with bars where its proportions differ. A size is held within the faceplate's own
    // range at the scale factor (795 .. 2120 x 518 .. 1380 at 1); one of no pixels is refused.
    int resizeFromHost (int width, int height);

    // Called by the instance on this UI's thread: parameter `index` has the real value `value`,
    // or a gesture on it opens or closes.
    void changed (int index, float value);
    void touched (int index, bool grabbed);

private:
    class Frame;

    // This thread's hold on the faceplates' thread: held unless faceplates are open on another.
    class Claim
    {
    public:
        Claim();
        ~Claim();
        bool held() const { return holding; }

        // Takes the hold for this thread when the faceplate calling is the only one open.
        bool here();

    private:
        bool holding = false;
    };

    Editor (Instance& instance, Host host, void* parentWindow, float scale);

    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

    // Fits the frame to the editor and asks the host for that size.
    void followEditor();

    // Writes the parameters the host is behind on.
    void tellHost();

    Claim claim;                                              // first made, last gone
    std::optional<juce::ScopedJuceInitialiser_GUI> framework; // made once the claim is held
    Instance& instance;
    const Host host;
    float scale = 1.0f;
    std::unique_ptr<Frame> frame;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool fitting = false; // while the frame and the editor are being matched in size

    JUCE_DECLARE_NON_COPYABLE (Editor)
};
} // namespace lv2
