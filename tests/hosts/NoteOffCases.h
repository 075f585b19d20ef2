#pragma once

// The ways a host may time a block's MIDI that once left a note sounding, for the tests of both
// formats: each case as a host plays it and as the same messages timed where they are applied,
// which must sound alike, sample for sample, and let the note go.
#include <cstdint>
#include <utility>
#include <vector>

namespace host_expect
{
struct TimedMidi
{
    std::int64_t frame; // in its block
    std::vector<std::uint8_t> bytes;
};

struct MidiBlock
{
    int frames;
    std::vector<TimedMidi> events;
};

struct NoteOffCase
{
    const char* what;
    std::vector<MidiBlock> played, expected;
    bool sounds; // the note sounds at all
};

// `count` messages the instrument ignores through the block, with status byte `status` (a
// controller, key pressure), then `last` at `at`.
inline std::vector<TimedMidi> floodThen (int count, std::uint8_t status, std::vector<std::uint8_t> last, std::int64_t at)
{
    std::vector<TimedMidi> events;
    for (int k = 0; k < count; ++k)
        events.push_back ({ static_cast<std::int64_t> (k) * at / count, { status, 2, static_cast<std::uint8_t> (k % 128) } });
    events.push_back ({ at, std::move (last) });
    return events;
}

// In blocks of `block` frames; floods of each of `floods` messages of status `floodStatus`.
inline std::vector<NoteOffCase> noteOffCases (int block, const std::vector<int>& floods, std::uint8_t floodStatus)
{
    const std::vector<std::uint8_t> on { 0x90, 57, 100 }, off { 0x80, 57, 0 }, onSilent { 0x90, 57, 0 }, allOff { 0xb0, 123, 0 };
    // clang-format off
    std::vector<NoteOffCase> cases {
        { "a note-off in a run of no frames",
          { { block, { { 0, on } } }, { 0, { { 0, off } } }, { block, {} } }, { { block, { { 0, on } } }, { block, { { 0, off } } } }, true },
        { "a note-on of velocity 0 in a run of no frames",
          { { block, { { 0, on } } }, { 0, { { 0, onSilent } } }, { block, {} } }, { { block, { { 0, on } } }, { block, { { 0, off } } } }, true },
        { "all notes off in a run of no frames",
          { { block, { { 0, on } } }, { 0, { { 0, allOff } } }, { block, {} } }, { { block, { { 0, on } } }, { block, { { 0, off } } } }, true },
        { "a note-on in a run of no frames, let go later",
          { { block, {} }, { 0, { { 0, on } } }, { block, { { 300, off } } } }, { { block, {} }, { block, { { 0, on }, { 300, off } } } }, true },
        { "a note-on and its note-off in a run of no frames, in that order",
          { { block, {} }, { 0, { { 0, on }, { 0, off } } }, { block, {} } }, { { block, {} }, { block, { { 0, on }, { 0, off } } } }, false },
        { "a note-off stamped at the block's end",
          { { block, { { 0, on } } }, { block, { { block, off } } } }, { { block, { { 0, on } } }, { block, { { block - 1, off } } } }, true },
        { "a note-off stamped far past the block's end",
          { { block, { { 0, on } } }, { block, { { 1 << 20, off } } } }, { { block, { { 0, on } } }, { block, { { block - 1, off } } } }, true },
    };
    for (const int flood : floods)
        cases.push_back ({ "a note-off after a flood of messages",
          { { block, { { 0, on } } }, { block, floodThen (flood, floodStatus, off, 400) } }, { { block, { { 0, on } } }, { block, { { 400, off } } } }, true });
    // clang-format on
    return cases;
}
} // namespace host_expect
