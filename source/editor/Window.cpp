#include "editor/Window.h"

#include "editor/Sprak.h"
#include "editor/XConnection.h"

#include <cmath>

Window::Window (Reactor& reactor)
    : juce::AudioProcessorEditor (reactor), panel (reactor)
{
    xconnection::faceplateOpened();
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

void Window::parentHierarchyChanged()
{
    // On the desktop now, through the connection that opened for it.
    if (getPeer() != nullptr)
        xconnection::survive();
}

void Window::paint (juce::Graphics& g)
{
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
    panel.processor.editorWidth.store (juce::jlimit (Reactor::kMinEditorWidth, Reactor::kMaxEditorWidth, getWidth()));
}
