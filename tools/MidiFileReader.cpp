/*
 * Turns the bytes of a MIDI file into one list of channel messages timed in seconds. readMidiFile
 * unwraps an RMID file, checks the header and walks the chunks, giving each MTrk chunk to a
 * TrackReader that fills that track's events and a tempo list shared by all tracks. Ticks become
 * seconds only after the last track is read, because a tempo change in one track also governs the
 * others. Each track is settled before it is timed, since secondsByTempo answers by index and
 * settling can add events. The tracks are then joined in order and sorted by time.
 */
#include "MidiFileReader.h"

#include <algorithm>
#include <cstdint>

namespace
{
struct TickEvent
{
    // Counted from the start of the track, as the sum of the delta times; 64 bits leave room for
    // many 28-bit deltas.
    std::uint64_t tick;
    juce::MidiMessage message;
};

struct TempoChange
{
    std::uint64_t tick;
    // The length of a quarter note: 500000 is 120 quarter notes a minute.
    int microsPerQuarter;
};

// A cursor over the file's bytes that knows where it stands, for the error messages.
struct Bytes
{
    // Borrowed from the caller's memory block, which must outlive this view. The methods below do
    // not check bounds; their callers test the size first.
    const std::uint8_t* data;
    size_t size;

    // At most 4 bytes fit the result. The two bytes 0x01 0xe0 give 1 * 256 + 224 = 480.
    std::uint32_t bigEndian (size_t at, int count) const
    {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i)
            value = (value << 8) | data[at + static_cast<size_t> (i)];
        return value;
    }

    // Bytes outside printable ASCII are written as \x and two hex digits, so a damaged name can
    // still be shown in a message.
    juce::String chunkName (size_t at) const
    {
        juce::String name;
        for (size_t i = at; i < at + 4; ++i)
            name << (data[i] >= 0x20 && data[i] < 0x7f ? juce::String::charToString (static_cast<char> (data[i]))
                                                       : "\\x" + juce::String::toHexString (data[i]).paddedLeft ('0', 2));
        return name;
    }

    // Separates an unknown chunk that may be skipped from stray data: four printable characters
    // pass as a name.
    bool isChunkName (size_t at) const
    {
        for (size_t i = at; i < at + 4; ++i)
            if (data[i] < 0x20 || data[i] >= 0x7f)
                return false;
        return true;
    }
};

// Reads one track's events from [position, end). When the file ends before the chunk does
// (`complete` is false), the track still counts if its end-of-track event is there.
struct TrackReader
{
    const Bytes& bytes;
    int number;
    // `start` stays put for the error messages, `position` moves on, and `end` is one past the
    // last byte that may be read.
    size_t start, position, end;
    bool complete;
    // The length the chunk header states, which may be more than the file holds; only cutShort
    // uses it.
    std::uint32_t promised;
    // Refers to an element of readMidiFile's vector of tracks, so this reader must be finished
    // before another track is added there.
    std::vector<TickEvent>& events;
    std::vector<TempoChange>& tempi;

    juce::String where (size_t at) const { return "track " + juce::String (number) + ", byte " + juce::String (at) + ": "; }

    // Reads a variable-length number, seven bits a byte, the high bit meaning that more follow:
    // 0x81 0x48 is 1 * 128 + 72 = 200. On false, an empty `error` means the bytes ran out, which
    // callers report through cutShort; otherwise `error` says the number was too long.
    bool quantity (std::uint32_t& value, juce::String& error)
    {
        value = 0;
        for (int i = 0; i < 4; ++i)
        {
            if (position >= end)
                return false;
            const auto byte = bytes.data[position++];
            value = (value << 7) | (byte & 0x7fu);
            if ((byte & 0x80) == 0)
                return true;
        }
        error = where (position - 4) + "a variable-length number longer than 4 bytes";
        return false;
    }

    juce::String cutShort (size_t eventStart) const
    {
        if (! complete)
            return "track " + juce::String (number) + " is cut short: its chunk promises " + juce::String (promised) + " bytes and the file holds "
                 + juce::String (bytes.size - start) + " of them";
        return where (eventStart) + "the event runs past the end of its track";
    }

    // Returns an empty string on success and otherwise the message. Events and tempo changes
    // gathered before a failure stay in the vectors.
    juce::String read()
    {
        std::uint64_t tick = 0;
        int status = 0;
        while (position < end)
        {
            const auto eventStart = position;
            std::uint32_t delta = 0;
            juce::String error;
            if (! quantity (delta, error))
                return error.isNotEmpty() ? error : cutShort (eventStart);
            tick += delta;
            if (position >= end)
                return cutShort (eventStart);

            // Looked at without being consumed: a value below 0x80 is already the first data byte
            // of an event that reuses the previous status.
            const auto first = bytes.data[position];
            if (first >= 0x80)
            {
                ++position;
                // Only channel statuses (0x80 to 0xef) are remembered, so a meta or system
                // exclusive event in between leaves the running status in force.
                if (first < 0xf0)
                    status = first;
            }

            // Meta and system exclusive events share one layout, a length and then that many
            // bytes. Type stays -1 for the latter, so neither test on it below can match.
            if (first == 0xff || first == 0xf0 || first == 0xf7)
            {
                int type = -1;
                if (first == 0xff)
                {
                    if (position >= end)
                        return cutShort (eventStart);
                    type = bytes.data[position++];
                }
                std::uint32_t length = 0;
                if (! quantity (length, error))
                    return error.isNotEmpty() ? error : cutShort (eventStart);
                // Compared with what is left, rather than by adding to position, so a huge length
                // cannot wrap around.
                if (length > end - position)
                    return cutShort (eventStart);
                // End of track succeeds even if the chunk was cut short, and whatever follows
                // inside the chunk is ignored.
                if (type == 0x2f)
                    return {};
                // Three bytes hold the microseconds per quarter note: 0x07 0xa1 0x20 is 500000.
                if (type == 0x51 && length >= 3)
                    tempi.push_back ({ tick, static_cast<int> (bytes.bigEndian (position, 3)) });
                position += length;
                continue;
            }
            if (first >= 0xf0)
                return where (position - 1) + "status 0x" + juce::String::toHexString (first) + " has no place in a MIDI file";
            if (status == 0)
                return where (position) + "a data byte with no status before it";

            // Program change (0xc0 to 0xcf) and channel pressure (0xd0 to 0xdf) carry one data
            // byte, the other channel messages two. The mask joins the two ranges: 0xd3 & 0xe0 is
            // 0xc0.
            const size_t dataBytes = (status & 0xe0) == 0xc0 ? 1 : 2;
            if (dataBytes > end - position)
                return cutShort (eventStart);
            // Data bytes have a clear high bit. Stopping here reports the damage where it occurs,
            // before a message is built from it.
            for (size_t i = 0; i < dataBytes; ++i)
                if (bytes.data[position + i] >= 0x80)
                    return where (position + i) + "a status byte where a data byte belongs";
            const auto d1 = bytes.data[position];
            const auto d2 = dataBytes == 2 ? bytes.data[position + 1] : 0;
            events.push_back ({ tick, dataBytes == 2 ? juce::MidiMessage (status, d1, d2) : juce::MidiMessage (status, d1) });
            position += dataBytes;
        }
        // Running out of bytes without an end-of-track event is accepted only if the whole chunk
        // was there.
        return complete ? juce::String() : cutShort (position);
    }
};

// Orders a track's events as players have always had them from the framework's reader: by time,
// note-offs before note-ons at one time, and a note-off put in before a note-on that finds its key
// still held, so the key sounds again instead of sticking. One pass, with the keys held so far, so
// a file of many re-struck keys takes no longer than any other.
void settle (std::vector<TickEvent>& track)
{
    // clang-format off
    std::stable_sort (track.begin(), track.end(), [] (const auto& a, const auto& b)
    {
        if (a.tick != b.tick)
            return a.tick < b.tick;
        return a.message.isNoteOff() && b.message.isNoteOn();
    });
    // clang-format on
    std::vector<bool> held (16 * 128, false); // by channel and key
    std::vector<TickEvent> settled;
    settled.reserve (track.size());
    for (auto& event : track)
    {
        const auto& m = event.message;
        // In JUCE a note-on with velocity 0 counts as a note-off, so it releases the key here.
        if (m.isNoteOn() || m.isNoteOff())
        {
            const auto channel = m.getChannel();
            const auto note = m.getNoteNumber();
            // Channels count from 1, so key 60 is entry 60 on channel 1 and entry 188 on channel
            // 2.
            const auto key = static_cast<size_t> ((channel - 1) * 128 + note);
            // For example, note-ons for one key at ticks 0 and 96 and a note-off at 192 gain a
            // note-off at 96, just before the second note-on.
            if (m.isNoteOn() && held[key])
                settled.push_back ({ event.tick, juce::MidiMessage::noteOff (channel, note) });
            held[key] = m.isNoteOn();
        }
        // Moved last, because `m` refers to the message inside `event`.
        settled.push_back (std::move (event));
    }
    track = std::move (settled);
}

// Seconds of each tick by the tempo map, summed exactly as the framework's own MIDI file reader sums them.
std::vector<double> secondsByTempo (const std::vector<TickEvent>& events, std::vector<TempoChange> tempi, int ticksPerQuarter)
{
    // The list was gathered track by track, each starting again from tick 0. Sorting puts the
    // changes in time order, which the unsigned subtraction below relies on; being stable, it
    // keeps file order within one tick.
    std::stable_sort (tempi.begin(), tempi.end(), [] (const auto& a, const auto& b) { return a.tick < b.tick; });
    const double tickLength = 1.0 / ticksPerQuarter;

    // Seconds at each tempo change and the length of a tick from it on.
    std::vector<double> startSeconds, secondsPerTick;
    // Until the first tempo change a quarter note lasts half a second, the standard 120 a minute.
    double seconds = 0.0, perTick = 0.5 * tickLength;
    std::uint64_t last = 0;
    for (const auto& change : tempi)
    {
        // With 480 ticks a quarter and a change to 1000000 microseconds at tick 960, this adds 960
        // * 0.5 / 480 = 1 second. An event at tick 1440 then falls at 1 + 480 / 480 = 2 seconds.
        seconds += static_cast<double> (change.tick - last) * perTick;
        last = change.tick;
        perTick = tickLength * (change.microsPerQuarter / 1000000.0);
        startSeconds.push_back (seconds);
        secondsPerTick.push_back (perTick);
    }

    std::vector<double> result;
    result.reserve (events.size());
    for (const auto& event : events)
    {
        // The last tempo change at or before the event.
        const auto after = std::upper_bound (tempi.begin(), tempi.end(), event.tick, [] (auto tick, const auto& change) { return tick < change.tick; });
        if (after == tempi.begin())
            result.push_back (static_cast<double> (event.tick) * 0.5 * tickLength);
        else
        {
            // upper_bound stops at the first later change, so the one before it governs. Among
            // several changes at one tick, that is the last.
            const auto i = static_cast<size_t> (after - tempi.begin() - 1);
            result.push_back (startSeconds[i] + static_cast<double> (event.tick - tempi[i].tick) * secondsPerTick[i]);
        }
    }
    return result;
}
// The standard MIDI file inside an RMID file (a RIFF file whose "data" chunk holds one), or the file itself.
Bytes standardPart (const Bytes& file)
{
    // The size is tested first because chunkName reads its four bytes unchecked.
    if (file.size < 12 || file.chunkName (0) != "RIFF" || file.chunkName (8) != "RMID")
        return file;
    // A chunk of odd length is followed by a pad byte, which the last chunk of a file may lack.
    for (size_t at = 12; at <= file.size && file.size - at >= 8;)
    {
        // RIFF lengths are little-endian, unlike those inside the MIDI data.
        const auto length = juce::ByteOrder::littleEndianInt (file.data + at + 4);
        if (file.chunkName (at) == "data")
            return { file.data + at + 8, std::min<size_t> (length, file.size - at - 8) };
        if (length > file.size - at - 8)
            break;
        // A chunk of length 5 takes 8 + 5 + 1 = 14 bytes. A missing final pad byte can put `at`
        // one past the end, which the loop condition tests before it subtracts.
        at += 8 + length + (length & 1);
    }
    // Without a data chunk the RIFF bytes go back unchanged, and readMidiFile then refuses them
    // for lacking MThd.
    return file;
}
} // namespace

std::optional<MidiFileEvents> readMidiFile (const juce::MemoryBlock& file, juce::String& error)
{
    // For an RMID file, the byte positions in later messages count from the start of the wrapped
    // MIDI data.
    const auto bytes = standardPart ({ static_cast<const std::uint8_t*> (file.getData()), file.getSize() });
    if (bytes.size < 14 || bytes.chunkName (0) != "MThd")
    {
        error = bytes.size >= 4 && bytes.chunkName (0) == "MThd" ? "its header is cut short at " + juce::String (bytes.size) + " bytes"
                                                                 : "it does not begin with an MThd header";
        return std::nullopt;
    }
    const auto headerLength = bytes.bigEndian (4, 4);
    const auto format = bytes.bigEndian (8, 2);
    const auto promised = static_cast<int> (bytes.bigEndian (10, 2));
    const auto division = bytes.bigEndian (12, 2);
    // A header longer than 6 bytes is accepted and the extra skipped. The upper bound keeps the
    // first chunk position within the data, so the size subtractions in the loop cannot wrap.
    if (headerLength < 6 || headerLength > bytes.size - 8)
    {
        error = "its header says it is " + juce::String (headerLength) + " bytes long";
        return std::nullopt;
    }
    if (format > 2)
    {
        error = "it is of format " + juce::String (format) + "; formats 0, 1 and 2 exist";
        return std::nullopt;
    }
    if (promised == 0)
    {
        error = "its header promises no track";
        return std::nullopt;
    }

    // Frames a second of an SMPTE division (its high byte, negative); 0 for ticks per quarter note.
    double framesPerSecond = 0.0;
    // A set high bit marks SMPTE time: 0xe728 has the high byte 0xe7, which is -25 as a signed
    // byte, and the low byte 40, giving 25 * 40 = 1000 ticks a second.
    if ((division & 0x8000) != 0)
    {
        switch (static_cast<int> (static_cast<std::int8_t> (division >> 8)))
        {
            case -24: framesPerSecond = 24.0; break;
            case -25: framesPerSecond = 25.0; break;
            case -29: framesPerSecond = 29.97; break;
            case -30: framesPerSecond = 30.0; break;
            default:
                error = "its SMPTE time division " + juce::String (static_cast<std::int8_t> (division >> 8)) + " is none of -24, -25, -29, -30";
                return std::nullopt;
        }
    }
    const int ticks = framesPerSecond > 0.0 ? static_cast<int> (division & 0xff) : static_cast<int> (division);
    // Both ways of timing divide by this number.
    if (ticks == 0)
    {
        error = framesPerSecond > 0.0 ? "its time division has 0 ticks per frame" : "its time division has 0 ticks per quarter note";
        return std::nullopt;
    }

    std::vector<std::vector<TickEvent>> tracks;
    std::vector<TempoChange> tempi;
    size_t position = 8 + headerLength;
    // Only MTrk chunks count towards the promise, and reading stops once it is met, so trailing
    // bytes are not looked at.
    while (static_cast<int> (tracks.size()) < promised)
    {
        if (bytes.size - position < 8)
        {
            error = "its header promises " + juce::String (promised) + " tracks and the file holds " + juce::String (tracks.size());
            return std::nullopt;
        }
        const auto length = bytes.bigEndian (position + 4, 4);
        const auto begin = position + 8;
        const bool complete = length <= bytes.size - begin;
        if (bytes.chunkName (position) == "MTrk")
        {
            tracks.emplace_back();
            TrackReader track { bytes, static_cast<int> (tracks.size()), begin, begin, complete ? begin + length : bytes.size, complete, length, tracks.back(), tempi };
            if (error = track.read(); error.isNotEmpty())
                return std::nullopt;
        }
        else if (! bytes.isChunkName (position) || ! complete)
        {
            error = "at byte " + juce::String (position) + " there is no track but an unknown chunk '" + bytes.chunkName (position) + "'"
                  + (complete ? juce::String() : " that runs past the end of the file");
            return std::nullopt;
        }
        // After a track that was cut short nothing is left, so a further promised track fails the
        // size test at the top of the loop.
        position = complete ? begin + length : bytes.size;
    }

    MidiFileEvents read;
    read.tracks = static_cast<int> (tracks.size());
    for (size_t number = 0; number < tracks.size(); ++number)
    {
        auto& track = tracks[number];
        settle (track);
        // Uses the tempo changes of all tracks. SMPTE time does not depend on tempo, so it needs
        // no such table.
        const auto seconds = framesPerSecond > 0.0 ? std::vector<double>() : secondsByTempo (track, tempi, ticks);
        for (size_t i = 0; i < track.size(); ++i)
        {
            // At 30 frames a second and 80 ticks a frame, tick 4800 is 4800 / 2400 = 2 seconds.
            const double t = framesPerSecond > 0.0 ? static_cast<double> (track[i].tick) / (framesPerSecond * ticks) : seconds[i];
            auto message = track[i].message;
            message.setTimeStamp (t);
            read.events.push_back ({ t, message, static_cast<int> (number) + 1 });
        }
    }
    // The events were added track by track, and a stable sort keeps that order among those at the
    // same time.
    std::stable_sort (read.events.begin(), read.events.end(), [] (const auto& a, const auto& b) { return a.seconds < b.seconds; });
    return read;
}

bool holdsNotes (const std::vector<TimedEvent>& events)
{
    // Note-ons with velocity 0 do not count, as JUCE takes them for note-offs; an empty list gives
    // false.
    return std::any_of (events.begin(), events.end(), [] (const auto& e) { return e.message.isNoteOn(); });
}
