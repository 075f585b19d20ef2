#pragma once

// A random sequence of host calls, made from one seed, so that a sequence that fails can be made
// again from the seed alone.
#include "StressHost.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace stress
{
struct Prepare
{
    double rate;
    int block; // the largest block announced
};

struct Release
{
};

struct Offline
{
    bool on;
};

// The tempo the play head reports from the next block on: none, or any number a host may send.
struct Tempo
{
    std::optional<double> bpm;
};

// The host saves the instance's state and keeps it for later loads.
struct Save
{
};

struct Load
{
    enum class From
    {
        start, // the state the instance had when it was made
        saved, // one kept by an earlier save
        now,   // the instance's own state, saved just before
        made,  // a state block of random values in place of a kept one's
    };

    From from;
    int saved = 0; // which kept state, counted modulo how many there are
    std::optional<Damage> damage;
    std::uint64_t seed = 0; // for the damage and the random values
    bool otherThread = false;

    // A cut or a damaged trailer of the instance's own state, which must leave the instance as it
    // was while no edit waits for the next block to reach the plug-in (the state saved then lacks
    // it, and the VST3 host takes its parameters back from the plug-in after a load). The LV2 host
    // writes the ports back from the state it saved, rounded to the eight decimals it keeps, and
    // the plug-in hears a port set after a restore: there only while every port holds a value
    // that rounding keeps, as it does from the host's last restore until an edit or automation.
    bool idle = false;
    bool changesNothing() const { return idle; }
};

// The user sets a parameter in the host's own editor, on the message thread, in one gesture.
struct Edit
{
    int parameter; // index among the host's automatable parameters
    float value;
};

struct Midi
{
    int at; // sample within the stretch
    std::vector<std::uint8_t> bytes;
};

// The host writes a parameter (normalised; possibly outside 0..1 or not a number) before the block
// that starts at `at`.
struct Automation
{
    int at;
    int parameter; // index among the host's automatable parameters
    float value;
};

// A stretch of audio, played in blocks that the player chooses. Every block starts at one of the
// `edges` (0 among them) or between two of them: what the hosts apply to a whole block (parameter
// values, and in VST3 controllers and pitch bend) sits on an edge.
struct Play
{
    int length;
    bool bypassed = false;
    std::vector<Midi> midi;             // in time order
    std::vector<Automation> automation; // in time order
    std::vector<int> edges;             // ascending, first 0
};

using Step = std::variant<Prepare, Release, Offline, Tempo, Save, Load, Edit, Play>;

struct Sequence
{
    std::uint64_t seed;
    // Racing: the plays run on the audio thread without pause while the message thread loads,
    // saves and writes parameters at whatever moment it gets to them.
    bool racing = false;
    std::vector<Step> steps;
};

Sequence makeSequence (std::uint64_t seed, Format format);

// One line per step, for a report.
std::string describe (const Sequence& sequence);
std::string describe (const Step& step);
} // namespace stress
