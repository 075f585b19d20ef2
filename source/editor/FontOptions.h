#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tele
{
// The faceplate's font described as newer framework versions do: a height in design pixels, a
// style and a horizontal scale, on the default typeface. Turns into the framework's Font.
struct FontOptions
{
    FontOptions (float heightInPixels, int styleFlags) : height (heightInPixels), style (styleFlags) {}

    FontOptions withHorizontalScale (float scale) const
    {
        auto copy = *this;
        copy.horizontalScale = scale;
        return copy;
    }

    operator juce::Font() const
    {
        return juce::Font (height, style).withHorizontalScale (horizontalScale);
    }

    float height;
    int style;
    float horizontalScale = 1.0f;
};
} // namespace tele
