#pragma once

#include "engine/Engine.h"

#include <array>
#include <cstdint>

namespace gj
{
// One MIDI message of at most three bytes, a shorter one padded with zeros.
using MidiBytes = std::array<std::uint8_t, 3>;

// The held-key list with last-note priority, and what a MIDI message does to the voice. Every MIDI
// channel is treated alike. Plain data, touched only by the audio thread.
struct NoteList
{
    // Held keys, oldest first; velocity of the latest note-on of each note number.
    std::array<int, 128> notes {};
    int noteCount = 0;
    std::array<float, 128> noteVelocity {};

    // Applies one message to the list and to the engine's voice; anything else is ignored.
    void apply (Engine& engine, const MidiBytes& message);
};
} // namespace gj
