#pragma once

// Standard MIDI files built byte by byte, so a test can also build the broken ones.
#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

namespace midi_bytes
{
using Bytes = std::vector<std::uint8_t>;

inline Bytes quantity (std::uint32_t n)
{
    Bytes out { static_cast<std::uint8_t> (n & 0x7f) };
    for (n >>= 7; n != 0; n >>= 7)
        out.insert (out.begin(), static_cast<std::uint8_t> ((n & 0x7f) | 0x80));
    return out;
}

inline void bigEndian (Bytes& out, std::uint32_t value, int count)
{
    for (int i = count - 1; i >= 0; --i)
        out.push_back (static_cast<std::uint8_t> ((value >> (8 * i)) & 0xff));
}

// One event: its delta time in ticks and its bytes.
struct Event
{
    std::uint32_t delta;
    Bytes bytes;
};

// Events at ticks counted from the start, in order, as events with delta times.
inline std::vector<Event> at (const std::vector<std::pair<std::uint32_t, Bytes>>& timed)
{
    std::vector<Event> events;
    std::uint32_t last = 0;
    for (const auto& [tick, bytes] : timed)
    {
        events.push_back ({ tick - last, bytes });
        last = tick;
    }
    return events;
}

inline Bytes chunk (const char* name, const Bytes& body)
{
    Bytes out (name, name + 4);
    bigEndian (out, static_cast<std::uint32_t> (body.size()), 4);
    out.insert (out.end(), body.begin(), body.end());
    return out;
}

// A track chunk of the events, closed by an end-of-track event unless `close` is false.
inline Bytes track (const std::vector<Event>& events, bool close = true)
{
    Bytes body;
    for (const auto& e : events)
    {
        const auto delta = quantity (e.delta);
        body.insert (body.end(), delta.begin(), delta.end());
        body.insert (body.end(), e.bytes.begin(), e.bytes.end());
    }
    if (close)
        body.insert (body.end(), { 0x00, 0xff, 0x2f, 0x00 });
    return chunk ("MTrk", body);
}

// The header chunk; `division` is ticks per quarter note, or 0x100 x (SMPTE format, negative) + ticks per frame.
inline Bytes header (int format, int tracks, std::uint16_t division)
{
    Bytes body;
    bigEndian (body, static_cast<std::uint32_t> (format), 2);
    bigEndian (body, static_cast<std::uint32_t> (tracks), 2);
    bigEndian (body, division, 2);
    return chunk ("MThd", body);
}

inline std::uint16_t smpte (int framesPerSecond, int ticksPerFrame)
{
    return static_cast<std::uint16_t> ((static_cast<std::uint8_t> (-framesPerSecond) << 8) | ticksPerFrame);
}

// The parts one after the other.
inline Bytes join (std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& part : parts)
        out.insert (out.end(), part.begin(), part.end());
    return out;
}

// Middle A from `onTick` to `offTick` (ticks from the start).
inline std::vector<Event> note (std::uint32_t onTick, std::uint32_t offTick)
{
    return { { onTick, { 0x90, 69, 127 } }, { offTick - onTick, { 0x80, 69, 0 } } };
}

inline void write (const juce::File& file, const Bytes& bytes) { file.replaceWithData (bytes.data(), bytes.size()); }
} // namespace midi_bytes
