#pragma once

#include <juce_graphics/juce_graphics.h>

// The application's icon: the faceplate's logo in amber on a dark plate with rounded corners,
// drawn by the faceplate's own code, `size` pixels square, transparent outside the plate.
juce::Image icon (int size);
