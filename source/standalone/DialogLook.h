#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The standalone's dialogs in the framework's own look, with the message box's icon drawn inside
// the box beside its text rather than over the box's edge.
class DialogLook : public juce::LookAndFeel_V4
{
public:
    void drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                       juce::TextLayout& textLayout) override;
};
