#pragma once

#include "editor/Panel.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The plug-in's editor: opens at the stored width, keeps the faceplate's aspect ratio within
// 75 % .. 200 %, scales and centres the faceplate, and stores its width back.
class Window : public juce::AudioProcessorEditor
{
public:
    static constexpr int kMinWidth = 795, kMinHeight = 518;
    static constexpr int kMaxWidth = 2120, kMaxHeight = 1380;
    static constexpr double kAspectRatio = 1.536231884057971; // 1060 / 690

    explicit Window (Reactor& reactor);
    ~Window() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    Panel panel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Window)
};
