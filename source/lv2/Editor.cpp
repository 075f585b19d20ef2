/*
 * Hosts the processor's editor in a frame window inside the host's own. A process-wide claim,
 * counted under a lock, comes before anything of the framework is made; without it the constructor
 * stops early and open() discards the object. Sizes run from the host through the frame to the
 * editor, or from the editor back to the host, and `fitting` keeps one direction from setting off
 * the other. Parameter edits leave through changed(), at once or from the idle call.
 */
#include "lv2/Editor.h"

#include "editor/PanelLayout.h"
#include "editor/Window.h"
#include "lv2/Instance.h"
#include "lv2/MessageLoop.h"

#include <cmath>
#include <mutex>
#include <thread>

namespace lv2
{
namespace
{
constexpr float kMinScale = 0.75f, kMaxScale = 2.0f;

// The faceplates open in the process and the host thread they live on.
struct Faceplates
{
    std::mutex lock;
    std::thread::id thread;
    int open = 0;
};

Faceplates& faceplates()
{
    static Faceplates all;
    return all;
}
} // namespace

Editor::Claim::Claim()
{
    auto& all = faceplates();
    const std::lock_guard<std::mutex> hold (all.lock);
    if (all.open > 0 && all.thread != std::this_thread::get_id())
        return;
    ++all.open;
    all.thread = std::this_thread::get_id();
    holding = true;
}

Editor::Claim::~Claim()
{
    if (! holding)
        return;
    auto& all = faceplates();
    const std::lock_guard<std::mutex> hold (all.lock);
    --all.open;
}

// With one faceplate open, the hold moves to whichever thread calls. With two, a call from a
// thread other than the recorded one gets false and moves nothing, since the other faceplate still
// lives there.
bool Editor::Claim::here()
{
    auto& all = faceplates();
    const std::lock_guard<std::mutex> hold (all.lock);
    if (! holding || (all.thread != std::this_thread::get_id() && all.open > 1))
        return false;
    all.thread = std::this_thread::get_id();
    return true;
}

// The window on the host's side: holds the editor and gives it whatever size the host sets.
class Editor::Frame final : public juce::Component
{
public:
    explicit Frame (Editor& owner) : editor (owner) { setOpaque (true); }

    void paint (juce::Graphics& g) override { g.fillAll (layout::colour::ink); }

    // The host's size, given to the editor whole: the faceplate itself fits into it.
    void resized() override
    {
        // The frame is made before the editor and outlives it, so it can be sized while there is
        // none.
        if (editor.editor == nullptr || editor.fitting)
            return;
        const juce::ScopedValueSetter<bool> fitting (editor.fitting, true);
        // The editor's bounds are in its own unscaled units: at a scale of 2, a frame of 1600 x
        // 1200 gives it 800 x 600.
        editor.editor->setBounds (editor.editor->getLocalArea (this, getLocalBounds()));
        editor.instance.editorResized (true);
    }

private:
    Editor& editor;
};

std::unique_ptr<Editor> Editor::open (Instance& instance, Host host, void* parentWindow, float scale, std::string& refusal)
{
    std::unique_ptr<Editor> made (new Editor (instance, host, parentWindow, scale));
    if (made->claim.held())
        return made;
    refusal = "a faceplate of KVARN is open on another of the host's threads, and the framework runs every faceplate on one; "
              "this one opens once those are closed";
    return nullptr;
}

Editor::Editor (Instance& owner, Host offered, void* parentWindow, float hostScale)
    : instance (owner), host (offered),
      scale (std::isfinite (hostScale) && hostScale > 0.0f ? juce::jlimit (kMinScale, kMaxScale, hostScale) : 1.0f)
{
    if (! claim.held())
        return;
    framework.emplace();
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

    frame = std::make_unique<Frame> (*this);
    editor.reset (instance.processor().createEditorIfNeeded());
    if (scale != 1.0f)
        editor->setScaleFactor (scale);
    frame->addAndMakeVisible (*editor);
    followEditor();
    frame->addToDesktop (0, parentWindow);
    frame->setVisible (true);
    editor->addComponentListener (this);

    instance.attach (*this);
}

Editor::~Editor()
{
    if (! claim.held())
        return;
    // A host that closes the faceplate on another thread while other faceplates live elsewhere
    // breaks the UI's thread rule; it is closed all the same, where the host says.
    if (claim.here())
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    editor->removeComponentListener (this);
    // The faceplate closes a gesture still open as it goes, and the host hears it close.
    instance.processor().editorBeingDeleted (editor.get());
    editor.reset();
    // Detached only once the editor is gone, since a gesture it closes on its way out reaches the
    // host through touched().
    instance.detach (*this);
    frame.reset();
}

LV2UI_Widget Editor::widget() const
{
    return frame->getWindowHandle();
}

int Editor::idle()
{
    if (! claim.here())
        return 0; // the framework runs on another faceplate's thread meanwhile
    // Set again at each call, as here() may just have moved the hold to a thread other than the
    // last one.
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    runPendingMessages();
    tellHost();
    return 0;
}

int Editor::resizeFromHost (int width, int height)
{
    if (width <= 0 || height <= 0 || ! claim.here())
        return 1;
    // The limits grow with the scale: at 2, a range of 795 .. 2120 becomes 1590 .. 4240, so a
    // width of 1000 is raised to 1590 and still answered with 0.
    const auto within = [this] (int size, int low, int high) { return juce::jlimit (juce::roundToInt (static_cast<float> (low) * scale), juce::roundToInt (static_cast<float> (high) * scale), size); };
    frame->setSize (within (width, Reactor::kMinEditorWidth, Reactor::kMaxEditorWidth), within (height, Window::kMinHeight, Window::kMaxHeight));
    return 0;
}

void Editor::changed (int index, float value)
{
    // Noted before the write, so that the audio thread already waits for this value when the port
    // moves; otherwise an older value on its way could pass for the host's news.
    instance.controls().sending (index, value);
    host.write (host.controller, static_cast<std::uint32_t> (index), sizeof value, 0, &value);
}

void Editor::touched (int index, bool grabbed)
{
    if (host.touch != nullptr && host.touch->touch != nullptr)
        host.touch->touch (host.touch->handle, static_cast<std::uint32_t> (index), grabbed);
}

void Editor::tellHost()
{
    auto& controls = instance.controls();
    // The mark is cleared before the value is read, so a change marked in between is sent again at
    // the next idle call; the reverse order could lose it.
    for (int i = 0; i < gj::kNumParams; ++i)
        if (controls.takeBehind (i))
            changed (i, instance.processor().params[static_cast<size_t> (i)]->get());
}

void Editor::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (wasResized && ! fitting)
    {
        followEditor();
        instance.editorResized (false);
    }
}

void Editor::followEditor()
{
    // Sizing the frame runs its resized() at once, which without the flag would size the editor
    // again and report the change as the host's.
    const juce::ScopedValueSetter<bool> following (fitting, true);
    const auto area = frame->getLocalArea (editor.get(), editor->getLocalBounds());
    frame->setSize (area.getWidth(), area.getHeight());
    if (host.resize != nullptr && host.resize->ui_resize != nullptr)
        host.resize->ui_resize (host.resize->handle, area.getWidth(), area.getHeight());
}
} // namespace lv2
