#include "lv2/Editor.h"

#include "editor/PanelLayout.h"
#include "lv2/Instance.h"

namespace juce
{
// The framework's own step of its Linux message loop: runs what is pending on its message queue
// and its display connection, and answers false when nothing was. Its plug-in wrappers run their
// editors by it from a host's idle calls; the framework has no public name for it.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace lv2
{
// The window on the host's side: holds the editor and gives it whatever size the host sets.
class Editor::Frame final : public juce::Component
{
public:
    explicit Frame (Editor& owner) : editor (owner) { setOpaque (true); }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (layout::colour::ink)); }

    // The host's size, given to the editor whole: the faceplate itself fits into it.
    void resized() override
    {
        if (editor.editor == nullptr || editor.fitting)
            return;
        const juce::ScopedValueSetter<bool> fitting (editor.fitting, true);
        editor.editor->setBounds (editor.editor->getLocalArea (this, getLocalBounds()));
        editor.instance.editorResized (true);
    }

private:
    Editor& editor;
};

Editor::Editor (Instance& owner, Host offered, void* parentWindow, float scale)
    : instance (owner), host (offered)
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

    frame = std::make_unique<Frame> (*this);
    editor.reset (instance.processor().createEditorIfNeeded());
    if (scale > 0.0f && scale != 1.0f)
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
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    editor->removeComponentListener (this);
    // The faceplate closes a gesture still open as it goes, and the host hears it close.
    instance.processor().editorBeingDeleted (editor.get());
    editor.reset();
    instance.detach (*this);
    frame.reset();
}

LV2UI_Widget Editor::widget() const
{
    return frame->getWindowHandle();
}

int Editor::idle()
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
    tellHost();
    return 0;
}

int Editor::resizeFromHost (int width, int height)
{
    frame->setSize (width, height);
    return 0;
}

void Editor::changed (int index, float value)
{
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
    const juce::ScopedValueSetter<bool> following (fitting, true);
    const auto area = frame->getLocalArea (editor.get(), editor->getLocalBounds());
    frame->setSize (area.getWidth(), area.getHeight());
    if (host.resize != nullptr && host.resize->ui_resize != nullptr)
        host.resize->ui_resize (host.resize->handle, area.getWidth(), area.getHeight());
}
} // namespace lv2
