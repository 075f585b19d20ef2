#include "editor/Window.h"

// Placeholder until the editor window lands.
Window::Window (Reactor& reactor)
    : juce::AudioProcessorEditor (reactor), panel (reactor)
{
    addAndMakeVisible (panel);
    setSize (Panel::kWidth, Panel::kHeight);
}

Window::~Window() = default;

void Window::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff201f1b));
}

void Window::resized() {}
