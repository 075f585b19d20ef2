#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Appends a message at or after every one already in a block's buffer. The framework's addEvent
// looks for each message's place from the start, which takes quadratic time in a block holding
// many; this puts it at the end at once, and gives the same buffer.
void appendInOrder (juce::MidiBuffer& midi, const juce::MidiMessage& message, int position);
