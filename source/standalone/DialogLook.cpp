/*
 * Paints the message box in layers: the panel and its outline, then the icon with its mark if the
 * alert has one, then the text. The icon's step moves the text's left edge, so it has to run
 * before the text's area is worked out.
 */
#include "standalone/DialogLook.h"

namespace
{
// The framework's message box keeps this much room left of the text for an icon.
constexpr int kIconColumn = 80;
constexpr int kIconSize = 52;
constexpr int kTextTop = 30;
} // namespace

void DialogLook::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&, juce::TextLayout& textLayout)
{
    const auto bounds = alert.getLocalBounds().toFloat();
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds, 4.0f);
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    // Drawn one pixel in, so that the two-pixel line stays whole within the window.
    g.drawRoundedRectangle (bounds.reduced (1.0f), 4.0f, 2.0f);

    int textLeft = 20;
    if (const auto type = alert.getAlertType(); type != juce::MessageBoxIconType::NoIcon)
    {
        // The left edge is (80 - 52) / 2 + 6 = 20, so the icon spans 20..72 across and 30..82
        // down, and the text beside it starts at 90.
        const juce::Rectangle<float> box (static_cast<float> (kIconColumn - kIconSize) / 2.0f + 6.0f, static_cast<float> (kTextTop),
                                          static_cast<float> (kIconSize), static_cast<float> (kIconSize));
        juce::Path icon;
        juce::Colour colour;
        juce::String mark;
        if (type == juce::MessageBoxIconType::WarningIcon)
        {
            icon.addTriangle (box.getCentreX(), box.getY(), box.getRight(), box.getBottom(), box.getX(), box.getBottom());
            icon = icon.createPathWithRoundedCorners (4.0f);
            colour = juce::Colour (0xffe0572e);
            mark = "!";
        }
        else
        {
            icon.addEllipse (box);
            colour = juce::Colour (0xff00a0a8);
            mark = type == juce::MessageBoxIconType::InfoIcon ? "i" : "?";
        }
        g.setColour (colour);
        g.fillPath (icon);
        g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
        g.setFont (juce::Font (kIconSize * 0.6f, juce::Font::bold));
        // A triangle is widest at its foot, so the warning's mark is centred below the top
        // quarter, 13 of the 52 pixels.
        g.drawText (mark, box.withTrimmedTop (type == juce::MessageBoxIconType::WarningIcon ? kIconSize * 0.25f : 0.0f), juce::Justification::centred, false);
        textLeft = kIconColumn + 10;
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    // The bottom trim keeps the text clear of the row of buttons.
    const auto area = alert.getLocalBounds().withTrimmedLeft (textLeft).withTrimmedTop (kTextTop).withTrimmedBottom (getAlertWindowButtonHeight() + 20);
    textLayout.draw (g, area.toFloat());
}
