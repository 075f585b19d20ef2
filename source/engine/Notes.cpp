#include "engine/Notes.h"

#include <algorithm>

namespace gj
{
void NoteList::apply (Engine& engine, const MidiBytes& message)
{
    // A data byte above 127 marks a malformed message; it is ignored whole, so no note number can
    // index past the 128 entries of the list and the velocities.
    if (message[1] > 127 || message[2] > 127)
        return;

    const int kind = message[0] & 0xf0;
    const int first = message[1];
    const int second = message[2];

    if (kind == 0x90 || kind == 0x80)
    {
        const int n = first;
        const bool wasNewest = noteCount > 0 && notes[static_cast<size_t> (noteCount - 1)] == n;
        noteCount = static_cast<int> (std::remove (notes.begin(), notes.begin() + noteCount, n) - notes.begin());

        // A note-on of velocity 0 is a note-off.
        if (kind == 0x90 && second != 0)
        {
            notes[static_cast<size_t> (noteCount++)] = n;
            noteVelocity[static_cast<size_t> (n)] = static_cast<float> (second) * (1.0f / 127.0f);
            engine.startNote (n, noteVelocity[static_cast<size_t> (n)]);
            return;
        }

        // Releasing any key but the newest changes only the list.
        if (! wasNewest)
            return;
        if (noteCount == 0)
        {
            engine.releaseNote();
            return;
        }

        // Fall back to the newest key still held, with its own velocity.
        const int p = notes[static_cast<size_t> (noteCount - 1)];
        engine.startNote (p, noteVelocity[static_cast<size_t> (p)]);
    }
    else if (kind == 0xb0 && (first == 123 || first == 120))
    {
        // All notes off, all sound off: released through the envelope, not cut.
        noteCount = 0;
        engine.releaseNote();
    }
    else if (kind == 0xe0)
    {
        // Pitch wheel, 14 bits, to -2..2 semitones.
        engine.setBend (((first | (second << 7)) - 8192) * 0.000244140625);
    }
    else if (kind == 0xb0 && first == 1)
    {
        engine.setModWheel (second / 127.0);
    }
}
} // namespace gj
