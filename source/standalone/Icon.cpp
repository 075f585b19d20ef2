#include "standalone/Icon.h"

#include "editor/PanelLayout.h"
#include "editor/Tele.h"

juce::Image icon (int size)
{
    juce::Image image (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
    juce::Graphics g (image);

    // The logo spans (15, 10) .. (65, 60) in design pixels; the plate leaves a margin around it.
    const float scale = static_cast<float> (size) / 64.0f;
    g.addTransform (juce::AffineTransform::scale (scale));
    tele::metal (g, { 1.0f, 1.0f, 62.0f, 62.0f }, layout::colour::ink, 12.0f);
    g.addTransform (juce::AffineTransform::translation (-8.0f, -3.0f));
    g.setColour (layout::colour::amber);
    tele::logo (g, true);
    return image;
}
