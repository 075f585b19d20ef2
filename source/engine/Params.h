#pragma once

#include "engine/Copy.h"

#include <array>

namespace gj
{
// Indices of the 96 parameters: 32 panel knobs (0..1 each), then the 8 x 8 modulation matrix
// (-1..1 each) at kMatrix + 8 x source + destination.
// clang-format off
enum ParamIndex : int
{
    kShapeA = 0, kShapeB, kInterval, kFine,
    kBalance, kSub, kNoise, kGlide,
    kFm, kRing, kFold, kDrive,
    kCutoff, kRes, kLpBp, kFeedback,
    kAttack, kDecay, kSustain, kRelease,
    kEnvTime, kPulse, kLfoA, kLfoB,
    kDrift, kEchoTime, kEchoFb, kEchoMix,
    kWidth, kLevel, kX, kY,
    kMatrix = 32,
    kNumParams = 96
};
// clang-format on

constexpr int kNumKnobs = 32;
constexpr int kNumSources = 8;
constexpr int kNumTargets = 8;

// Modulation sources (matrix rows) and destinations (matrix columns).
// clang-format off
enum ModSource : int { kSourceLfoA = 0, kSourceLfoB, kSourceHold, kSourceEnv, kSourceVel, kSourceMod, kSourceX, kSourceY };
enum ModTarget : int { kTargetPitch = 0, kTargetShape, kTargetFm, kTargetFold, kTargetCut, kTargetRes, kTargetFb, kTargetPan };
// clang-format on

constexpr int matrixIndex (int source, int destination) { return kMatrix + kNumTargets * source + destination; }

// A whole sound: the 96 parameter values in real units, in index order.
using ParamValues = std::array<float, kNumParams>;

// The knob formulas needed beyond the voice: the voice (Constants.cpp, Render.cpp), the host's
// and the faceplate's value texts (Parameters.cpp), MUTATE and the built-in sounds take these
// from here. The voice's other formulas are written where it uses them, in Constants.cpp and
// Render.cpp. Where the engine works in single precision, so does the formula.

inline namespace GJ_COPY_NAMESPACE
{
// Rounds half away from zero in single precision, then holds the result to low..high.
constexpr int roundHeld (float x, int low, int high)
{
    if (! (x > static_cast<float> (low) - 1.0f))
        return low;
    if (! (x < static_cast<float> (high) + 1.0f))
        return high;
    int whole = static_cast<int> (x); // toward zero, exact here
    const float rest = x - static_cast<float> (whole);
    if (rest >= 0.5f)
        ++whole;
    else if (rest <= -0.5f)
        --whole;
    return whole < low ? low : (whole > high ? high : whole);
}

// INTERVAL: whole semitones -24..24 between the oscillators.
constexpr int intervalSemitones (float v) { return roundHeld (48.0f * v, 0, 48) - 24; }
constexpr float intervalValue (int semitones) { return static_cast<float> (semitones + 24) / 48.0f; }

// FINE: the second oscillator's detune, -0.4..0.4 semitones.
constexpr double kFineSpan = 0.8; // semitones over the whole range
constexpr double fineSemitones (double v) { return kFineSpan * (v - 0.5); }
constexpr float kFineSpanCents = static_cast<float> (100.0 * kFineSpan);
static_assert (kFineSpanCents == 80.0f);

// CUTOFF: 32 Hz x 2^(9.3 v) before key tracking, 32 Hz .. about 20 kHz.
constexpr double kCutoffLowest = 32.0; // Hz
template <typename Value>
constexpr auto cutoffOctaves (Value v)
{
    return 9.3 * v;
}

// LFO A: 0.025 Hz x 2^(10 v), the power of two taken in single precision.
constexpr double kLfoALowest = 0.025; // Hz
constexpr float lfoAOctaves (float v) { return 10.0f * v; }

// LFO B: 2^(step - 4) cycles a beat, step 0..8 (1/16x .. 16x).
constexpr int lfoBStep (float v) { return roundHeld (8.0f * v, 0, 8); }
constexpr int lfoBPower (float v) { return lfoBStep (v) - 4; }
constexpr float lfoBValue (int step) { return static_cast<float> (step) * 0.125f; }

// TIME: the echo's delay, 35 ms .. 945 ms.
constexpr double kEchoShortest = 0.035; // seconds
constexpr double kEchoSpan = 0.91;      // seconds over the whole range
constexpr double echoSeconds (float v) { return kEchoShortest + kEchoSpan * static_cast<double> (v); }
// The milliseconds of TIME's value text, 910 v + 35 worked out in single precision.
constexpr float echoMilliseconds (float v)
{
    return v * static_cast<float> (1000.0 * kEchoSpan) + static_cast<float> (1000.0 * kEchoShortest);
}
static_assert (static_cast<float> (1000.0 * kEchoSpan) == 910.0f && static_cast<float> (1000.0 * kEchoShortest) == 35.0f);
} // namespace GJ_COPY_NAMESPACE
} // namespace gj
