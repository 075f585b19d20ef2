#pragma once

#include <juce_graphics/juce_graphics.h>

// The faceplate's hardware, drawn in design pixels. None of these saves or restores the graphics
// state: callers set their own colour and font afterwards.
namespace tele
{
void chassis (juce::Graphics& g, int width, int height);
void metal (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour base, float corner);
void plaque (juce::Graphics& g, juce::Rectangle<float> area, juce::String text);
// A dial in two layers: the faceplate draws the body under and the pointer over its kept picture.
void dialBody (juce::Graphics& g, float cx, float cy, float r, float start, float end, juce::Colour scale); // all but the pointer
void dialPointer (juce::Graphics& g, float cx, float cy, float r, float pointer);                           // drawn over the body
void screw (juce::Graphics& g, float cx, float cy, float angle);
// The logo about (40, 35): three ellipses a third of a turn apart and the dot, in the current
// colour. The rotations stay in the context: they add up to a whole turn, and whatever follows is
// drawn through them. With draw false only the rotations are added.
void logo (juce::Graphics& g, bool draw);
} // namespace tele
