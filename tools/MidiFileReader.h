#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>
#include <vector>

// One channel message of a MIDI file and when it sounds.
struct TimedEvent
{
    double seconds;
    juce::MidiMessage message;
    int track = 1; // the file's track it came from, 1 for the first
};

// What kvarn-render plays of a MIDI file.
struct MidiFileEvents
{
    std::vector<TimedEvent> events;
    int tracks = 0; // the track chunks read
};

// Reads a standard MIDI file (format 0, 1 or 2, also wrapped in an RMID file): every channel message of every track, in seconds
// by the file's tempo map, or by its SMPTE frame rate (-29 is drop-frame, 29.97 frames a second),
// ordered by time and, at one time, by track; each knows its track. Lenient where players are: bytes after the last
// track, unknown chunks that can be skipped, a track without an end-of-track event. Anything else
// that cannot be read gives nothing and sets `error` to where and why ("track 2 is cut short ...").
std::optional<MidiFileEvents> readMidiFile (const juce::MemoryBlock& file, juce::String& error);

// True when at least one of the events is a note-on.
bool holdsNotes (const std::vector<TimedEvent>& events);
