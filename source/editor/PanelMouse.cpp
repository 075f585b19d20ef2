#include "editor/Panel.h"

// Placeholder until the faceplate interaction lands.
void Panel::mouseMove (const juce::MouseEvent&) {}
void Panel::mouseExit (const juce::MouseEvent&) {}
void Panel::mouseDown (const juce::MouseEvent&) {}
void Panel::mouseDrag (const juce::MouseEvent&) {}
void Panel::mouseUp (const juce::MouseEvent&) {}
int Panel::hit (juce::Point<int>) const { return -1; }
void Panel::set (int, float) {}
void Panel::finish() { active = -1; }
