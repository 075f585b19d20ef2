#pragma once

// The block renderer's own types: what it works out of the parameters once a sample (the constant
// groups), what it keeps beside the engine's state, and the chunks of ticks it works ahead in. The
// engine holds them by value; only its sources use them, and the tests the two helpers below.
#include "engine/Params.h"

#include <cstdint>

namespace gj
{
struct Stereo;
class Engine;

inline namespace GJ_COPY_NAMESPACE
{
// One draw of the random generator that makes the noise and the sample-and-hold, -1..1:
// Marsaglia's xorshift, shifts 13, 17, 5.
inline double draw (std::uint32_t& state)
{
    auto u = state;
    u ^= u << 13;
    u ^= u >> 17;
    u ^= u << 5;
    state = u;
    return u * 4.656612873077393e-10 - 1.0;
}

// Fixed half-band decimator over the latest 15 ticks, newest first: symmetric taps that sum to 1,
// seven ticks (3.5 output samples) of delay.
inline double halfBand (const double* h)
{
    return (h[0] + h[14]) * -0.002
         + ((h[2] + h[12]) * 0.0204
            + ((h[4] + h[10]) * -0.0761
               + (h[7] * 0.5 + (h[6] + h[8]) * 0.3077)));
}
} // namespace GJ_COPY_NAMESPACE

// The block-rendering code of one copy (Render.cpp, compiled once per instruction set), with the
// engine's echo line of `frames` frames.
template <int Copy>
struct Renderer
{
    static void render (Engine& engine, Stereo* echo, int frames, Stereo* out, int count);
    static double tick (Engine& engine);
};

// The constants of a sample by group, each group worked out from parameters of its own (the table
// in Constants.cpp): while the smoothing moves, a sample redoes a group only when one of its
// parameters moved, and takes it from the sample before otherwise. Rates are the reciprocals of the
// one-pole divisors.
namespace constants
{
// clang-format off
struct Rate { double driftRate, panRate, dcRate, perSample, stepScale; };  // the host rate alone
struct Glide { double glideRate, attackRate; };                           // GLIDE, ATTACK
struct Stages { double stageRate, stageGoal, modEnvRate; };               // DECAY, RELEASE, ENV TIME, SUSTAIN, the gate
struct Lfos { double lfoAStep, lfoBStep; };                               // LFO A, LFO B, the tempo
struct Interval { double intervalFactor; };                               // INTERVAL, FINE
// clang-format on
struct Matrix // the matrix, X, Y, the velocity and the mod wheel
{
    std::uint64_t perTickCells;    // set matrix cells of the four sources that change per tick
    float cells[4 * kNumTargets];  // the matrix rows of those four sources
    double fixedSums[kNumTargets]; // the matrix sums of the four sources that do not
};
} // namespace constants

// Everything a tick needs that depends only on the smoothed parameters, the host rate and the
// values the MIDI events set: both ticks of one output sample see the same, so it is worked out
// once per output sample (and kept while the smoothing rests). Beyond the groups, the rest is a
// copy or a product or two of a value, redone every sample.
struct SampleConstants : constants::Rate, constants::Glide, constants::Stages, constants::Lfos, constants::Matrix, constants::Interval
{
    double shapeA, shapeB, cutoff, res, driftDepth, width;
    double sub, noise, fm, balance, dry, ring, fold, gain, feedback, lpBp, amplitude;

    // What the output stage needs: echo taps, feedback, mix, level and stereo width.
    struct OutputStage
    {
        double stereoWidth, delayLeft, delayRight, echoFeedback, level;
        float echoMix;
    } output;
};

// What the constants depend on besides the smoothed parameters.
struct ConstantsKey
{
    double sampleRate, tempo, velocity, modWheel;
    bool gate;
    bool operator== (const ConstantsKey& other) const; // the same to the bit
};

// What the block rendering keeps beside the state, derived from it alone: when the state is set
// back, it is worked out afresh.
struct EngineCache
{
    // The smoothing rests (settled) once a pass has moved nothing, until a target changes. While
    // it rests the constants are kept, and redone only when their key changes.
    SampleConstants constants {};
    ConstantsKey key {};
    bool settled = false;

    // The groups of four values the smoothing may still move (bit g: values 4g .. 4g + 3). A
    // group a pass leaves as it is stays so until one of its targets changes: it is skipped.
    static constexpr std::uint32_t kAllGroups = (1u << (kNumParams / 4)) - 1;
    std::uint32_t gliding = kAllGroups;
};

// A chunk of ticks worked ahead of the loop through the drive and the filter: its samples'
// constants, what the loop needs of each tick, and what comes out of it; and where the loop is
// in it (ticks through it so far, whether the next one is through its drive, and then its
// filter saturator's input). Plain data without initialisers, so that no copy of the rendering
// code has a constructor to share.
constexpr int kMaxTicks = 32;
constexpr int kRoom = kMaxTicks + 7; // the lane functions fill their last group of up to eight
struct LoopPlace
{
    int looped;
    bool halfway;
    double saturatorInput;
};
struct Chunk
{
    SampleConstants slots[kMaxTicks / 2]; // each sample's own while the smoothing moves
    const SampleConstants* at[kMaxTicks]; // the constants of each tick
    int count;                            // ticks
    bool shared;                          // every tick has the same constants
    LoopPlace place;
    // The drive's input with its gain, the share of the filter's output fed back, the filter's
    // coefficients; the envelope, and what comes out of the loop; the smoothed PAN.
    double drive[kRoom], fed[kRoom], gg[kRoom], reciprocal[kRoom], bandSlope[kRoom], slope[kRoom], compensation[kRoom];
    double env[kRoom], out[kRoom], pan[kRoom];
};
} // namespace gj
