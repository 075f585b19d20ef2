#include "processor/Reactor.h"

#include <algorithm>

// The held-key list with last-note priority. Every MIDI channel is treated alike.
void Reactor::event (const juce::MidiMessage& message)
{
    // A data byte above 127 marks a malformed message; it is ignored whole, so no note number can
    // index past the 128 entries of the list and the velocities.
    const auto* data = message.getRawData();
    const int size = std::min (message.getRawDataSize(), 3);
    for (int i = 1; i < size; ++i)
        if (data[i] > 127)
            return;

    if (message.isNoteOnOrOff())
    {
        const int n = message.getNoteNumber();
        if (n < 0 || n > 127)
            return;

        const bool wasNewest = noteCount > 0 && notes[static_cast<size_t> (noteCount - 1)] == n;
        noteCount = static_cast<int> (std::remove (notes.begin(), notes.begin() + noteCount, n) - notes.begin());

        if (message.isNoteOn (false))
        {
            notes[static_cast<size_t> (noteCount++)] = n;
            noteVelocity[static_cast<size_t> (n)] = message.getFloatVelocity();
            engine.startNote (n, noteVelocity[static_cast<size_t> (n)]);
            return;
        }

        // Releasing any key but the newest changes only the list.
        if (! wasNewest)
            return;
        if (noteCount == 0)
        {
            engine.gate = false;
            return;
        }

        // Fall back to the newest key still held, with its own velocity.
        const int p = notes[static_cast<size_t> (noteCount - 1)];
        engine.startNote (p, noteVelocity[static_cast<size_t> (p)]);
    }
    else if (message.isAllNotesOff() || message.isAllSoundOff())
    {
        // Released through the envelope, not cut.
        noteCount = 0;
        engine.gate = false;
    }
    else if (message.isPitchWheel())
    {
        engine.bend = (message.getPitchWheelValue() - 8192) * 0.000244140625;
    }
    else if (message.isControllerOfType (1))
    {
        engine.modWheel = message.getControllerValue() / 127.0;
    }
}
