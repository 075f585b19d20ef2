#include "engine/Engine.h"
#include "engine/FastMath.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>

namespace gj
{
namespace
{
double knob (const EngineState& s, int index)
{
    return static_cast<double> (s.smooth[static_cast<size_t> (index)]);
}

// The divisor of a one-pole step with time constant tau seconds, at the tick rate.
double divisor (const EngineState& s, double tau)
{
    return tau * (2.0 * s.sampleRate) + 1.0;
}

// a / b and c / d, each rounded as its own quotient, in one packed division.
void divideTwo (double a, double b, double c, double d, double& first, double& second)
{
    const Lanes2 q = Lanes2 { a, c } / Lanes2 { b, d };
    first = q[0];
    second = q[1];
}

[[gnu::always_inline]] inline void workOutRate (const EngineState& s, SampleConstants& c)
{
    divideTwo (1.0, divisor (s, 0.22), 1.0, divisor (s, 0.003), c.driftRate, c.panRate);
    divideTwo (1.0, divisor (s, 0.012), 1.0, s.sampleRate, c.dcRate, c.perSample);
    c.stepScale = 220.0 * c.perSample;
}

[[gnu::always_inline]] inline void workOutGlide (const EngineState& s, SampleConstants& c)
{
    const double glide = knob (s, kGlide);
    const float a = s.smooth[kAttack];
    divideTwo (1.0, divisor (s, 0.32 * glide * glide + 0.00003), 1.0, divisor (s, static_cast<double> (a * a) + 0.0007), c.glideRate,
               c.attackRate);
}

[[gnu::always_inline]] inline void workOutStages (const EngineState& s, SampleConstants& c)
{
    const double decay = knob (s, kDecay), release = knob (s, kRelease), envTime = knob (s, kEnvTime);
    divideTwo (1.0, s.gate ? divisor (s, 1.6 * decay * decay + 0.006) : divisor (s, 2.6 * release * release + 0.006), 1.0,
               divisor (s, 1.8 * envTime * envTime + 0.005), c.stageRate, c.modEnvRate);
    c.stageGoal = s.gate ? knob (s, kSustain) : 0.0;
}

[[gnu::always_inline]] inline void workOutLfos (const EngineState& s, SampleConstants& c)
{
    constexpr double kPowersOfTwo[9] = { 0.0625, 0.125, 0.25, 0.5, 1.0, 2.0, 4.0, 8.0, 16.0 };
    // LFO A's rate is a single-precision power of two.
    const float rateA = static_cast<float> (fast::exp2 (static_cast<double> (lfoAOctaves (s.smooth[kLfoA]))));
    const double ticksPerSecond = 2.0 * s.sampleRate;
    divideTwo (kLfoALowest * static_cast<double> (rateA), ticksPerSecond, s.tempo * (1.0 / 60.0) * kPowersOfTwo[lfoBStep (s.smooth[kLfoB])],
               ticksPerSecond, c.lfoAStep, c.lfoBStep);
}

[[gnu::always_inline]] inline void workOutMatrix (const EngineState& s, SampleConstants& c)
{
    // Velocity, the mod wheel and the pad hold still between events; only LFO A, LFO B, the
    // sample-and-hold and the modulation envelope move from tick to tick.
    const float* cells = s.smooth.data() + kMatrix;
    c.perTickCells = 0;
    for (int i = 0; i < 4 * kNumTargets; ++i)
        c.perTickCells |= static_cast<std::uint64_t> (cells[i] != 0.0f) << i;
    std::copy (cells, cells + 4 * kNumTargets, c.cells);
    const double fixedSources[4] = { s.velocity, s.modWheel, static_cast<double> (2.0f * s.smooth[kX] - 1.0f),
                                     static_cast<double> (2.0f * s.smooth[kY] - 1.0f) };
    for (auto& sum : c.fixedSums)
        sum = 0.0;
    for (int source = 0; source < 4; ++source)
        for (int d = 0; d < kNumTargets; ++d)
            c.fixedSums[d] += static_cast<double> (cells[kNumTargets * (source + 4) + d]) * fixedSources[source];
}

[[gnu::always_inline]] inline void workOutInterval (const EngineState& s, SampleConstants& c)
{
    c.intervalFactor = fast::exp2 ((intervalSemitones (s.smooth[kInterval]) + fineSemitones (knob (s, kFine))) * (1.0 / 12.0));
}

// The rest is a copy or a product or two of a value: cheaper to redo than to ask.
void workOutEverySample (const EngineState& s, SampleConstants& c)
{
    c.shapeA = knob (s, kShapeA);
    c.shapeB = knob (s, kShapeB);
    c.cutoff = knob (s, kCutoff);
    c.res = knob (s, kRes);
    c.driftDepth = 0.23 * knob (s, kDrift);
    c.width = 0.23 + 0.54 * knob (s, kPulse);
    c.sub = knob (s, kSub);
    c.noise = knob (s, kNoise);
    c.fm = knob (s, kFm);
    c.balance = knob (s, kBalance);
    const float ring = s.smooth[kRing];
    c.dry = static_cast<double> (1.0f - ring);
    c.ring = 1.6 * static_cast<double> (ring);
    c.fold = knob (s, kFold);
    c.gain = static_cast<double> (1.0f + 4.0f * s.smooth[kDrive]);
    c.feedback = knob (s, kFeedback);
    c.lpBp = knob (s, kLpBp);
    c.amplitude = 0.64 * s.velocity + 0.36;

    // The output stage: echo taps (WIDTH spreads the two delays apart), feedback, mix and level.
    auto& output = c.output;
    output.stereoWidth = knob (s, kWidth);
    const double delay = s.sampleRate * echoSeconds (s.smooth[kEchoTime]);
    output.delayLeft = delay * (1.0 - 0.19 * output.stereoWidth);
    output.delayRight = delay * (1.0 + 0.19 * output.stereoWidth);
    output.echoFeedback = 0.94 * knob (s, kEchoFb);
    output.echoMix = s.smooth[kEchoMix];
    output.level = knob (s, kLevel);
}

// A group of the constants taken from the sample before.
template <typename Group>
[[gnu::always_inline]] inline void keep (SampleConstants& c, const SampleConstants& before)
{
    static_cast<Group&> (c) = static_cast<const Group&> (before);
}

// The moves of a smoothing pass that make a group stale: bit i for knob i, bit kMatrix for any cell.
constexpr std::uint64_t moves (std::initializer_list<int> parameters)
{
    std::uint64_t bits = 0;
    for (const int i : parameters)
        bits |= std::uint64_t { 1 } << i;
    return bits;
}

// Each group of the constants: the parameters it is worked out from (beyond the host rate, the
// tempo, the gate, the velocity and the mod wheel, which hold still through a render), what works
// it out, and what keeps it from the sample before.
struct ConstantGroup
{
    std::uint64_t parameters;
    void (*workOut) (const EngineState&, SampleConstants&);
    void (*keep) (SampleConstants&, const SampleConstants&);
};

// clang-format off
constexpr ConstantGroup kConstantGroups[] = {
    { moves ({}),                                       workOutRate,     keep<constants::Rate> },
    { moves ({ kGlide, kAttack }),                      workOutGlide,    keep<constants::Glide> },
    { moves ({ kDecay, kRelease, kEnvTime, kSustain }), workOutStages,   keep<constants::Stages> },
    { moves ({ kLfoA, kLfoB }),                         workOutLfos,     keep<constants::Lfos> },
    { moves ({ kX, kY, kMatrix }),                      workOutMatrix,   keep<constants::Matrix> },
    { moves ({ kInterval, kFine }),                     workOutInterval, keep<constants::Interval> },
};
// clang-format on
} // namespace

void Engine::workOutConstants (SampleConstants& c, std::uint64_t moved, bool all, const SampleConstants& before) const
{
    // Unrolled, so that each group's functions are called directly, inlined.
#pragma GCC unroll 8
    for (const auto& group : kConstantGroups)
    {
        if (all || (moved & group.parameters) != 0)
            group.workOut (now, c);
        else
            group.keep (c, before);
    }
    workOutEverySample (now, c);
}
} // namespace gj
