#pragma once

#include "editor/Panel.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The plug-in's editor: opens at the stored width, keeps the faceplate's aspect ratio within
// 75 % .. 200 %, scales and centres the faceplate, and stores its width back.
class Window : public juce::AudioProcessorEditor
{
public:
    // The widths are the processor's (Reactor::kMinEditorWidth, kMaxEditorWidth), which keeps
    // the stored width within them; the heights follow at the faceplate's proportions, the
    // smallest rounded up (517.5 to 518).
    static constexpr int kMinHeight = (Reactor::kMinEditorWidth * Panel::kHeight + Panel::kWidth - 1) / Panel::kWidth;
    static constexpr int kMaxHeight = (Reactor::kMaxEditorWidth * Panel::kHeight + Panel::kWidth - 1) / Panel::kWidth;
    static constexpr double kAspectRatio = static_cast<double> (Panel::kWidth) / Panel::kHeight;

    explicit Window (Reactor& reactor);
    ~Window() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    Panel panel;

private:
    Reactor& reactor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Window)
};
