#include "editor/Window.h"

#include "editor/Sprak.h"
#include "editor/XConnection.h"

#include <cmath>

namespace
{
// The framework repaints each window at its display's vertical blanks, as often as the display
// refreshes (100 times a second where the display names no rate), and each blank wakes its timer
// thread and the message thread even when nothing is to be drawn. The faceplate changes at most
// 30 times a second, so the windows of the faceplate's framework are paced at that: the rate the
// framework reads for a display when it starts a window's blanks, set on the displays it keeps.
void paceBlanks()
{
    auto& displays = const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays());
    for (auto& display : displays.displays)
        display.verticalFrequencyHz = Panel::kLooksPerSecond;
}
} // namespace

Window::Window (Reactor& owner)
    : juce::AudioProcessorEditor (owner), panel (owner), reactor (owner)
{
    xconnection::faceplateOpened();
    paceBlanks();
    sprak::laddaOm();
    setOpaque (true); // the ink and the faceplate cover every pixel
    addAndMakeVisible (panel);

    // The height follows from the stored width, a half going to the even neighbour.
    const int width = reactor.editorWidth.load();
    setSize (width, static_cast<int> (std::nearbyint (width * static_cast<double> (Panel::kHeight) / Panel::kWidth)));

    setResizable (true, true);
    setResizeLimits (Reactor::kMinEditorWidth, kMinHeight, Reactor::kMaxEditorWidth, kMaxHeight);
    if (auto* limits = getConstrainer())
        limits->setFixedAspectRatio (kAspectRatio);
}

Window::~Window()
{
    xconnection::faceplateClosed();
}

void Window::paint (juce::Graphics& g)
{
    // Painted on a display: its connection's loss no longer ends the process (once looked at).
    xconnection::survive();
    // The ink, and under the faceplate the still part of it.
    panel.paintUnderneath (g);
}

void Window::resized()
{
    const auto width = static_cast<float> (getWidth()), height = static_cast<float> (getHeight());
    const float scale = std::min (width / Panel::kWidth, height / Panel::kHeight);
    if (! (scale > 0.0f))
        return;

    panel.setTransform (juce::AffineTransform::scale (scale).translated ((width - Panel::kWidth * scale) * 0.5f,
                                                                         (height - Panel::kHeight * scale) * 0.5f));
    reactor.setEditorWidth (getWidth());
}
