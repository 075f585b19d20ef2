/*
 * Turns the smoothed knobs and the note's own state in `now` into the plain numbers the renderer
 * multiplies by, and starts notes. The dear ones, with their divisions and powers of two, are
 * split into groups. groupsMovedBy() tells from a mask of moved knobs which groups are out of
 * date, and workOutConstants() works those out afresh, takes the others from an earlier set and
 * redoes the cheap rest at each call. sampleConstants() needs no earlier set, as it asks for all
 * the groups. startNote() changes `now` only after taking back samples rendered ahead.
 */
#include "engine/Engine.h"
#include "engine/FastMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace gj
{
namespace
{

// Bit i is set when cells[i] is not 0, for the 32 matrix cells of the first four sources.
std::uint64_t nonZeroCells (const float* cells)
{
    // Both branches give the same mask: a NaN cell counts as not 0, and a negative zero counts as
    // 0. With only cells[5] set, the packed branch finds it at i = 1 in lane 1, so bits is 2, and
    // 2 << 4 sets bit 5.
    std::uint64_t mask = 0;
#if defined(__SSE2__) || defined(_M_X64)
    const __m128 zero = _mm_setzero_ps();
    for (int i = 0; i < 8; ++i)
    {
        const auto bits = _mm_movemask_ps (_mm_cmpneq_ps (_mm_loadu_ps (cells + 4 * i), zero));
        mask |= static_cast<std::uint64_t> (bits) << (4 * i);
    }
#else
    for (int i = 0; i < 32; ++i)
        mask |= static_cast<std::uint64_t> (cells[i] != 0.0f) << i;
#endif
    return mask;
}

// Entry i is 2^(i - 4), exact in a double. lfoBStep() indexes it unchecked, so its result must
// stay within 0 to 8.
constexpr double kPowersOfTwo[9] = { 0.0625, 0.125, 0.25, 0.5, 1.0, 2.0, 4.0, 8.0, 16.0 };

// a / b and c / d, each rounded as its own quotient, in one packed division.
void divideTwo (double a, double b, double c, double d, double& first, double& second)
{
    // The lanes pair a with b and c with d: numerators go in one vector, denominators in the
    // other.
    const Lanes2 q = Lanes2 { a, c } / Lanes2 { b, d };
    first = q[0];
    second = q[1];
}
} // namespace

Engine::SampleConstants Engine::sampleConstants() const
{
    SampleConstants c;
    // `c` can stand for its own `before` here: a group that is asked for is never read from
    // `before`, so nothing unset is copied.
    workOutConstants (c, kAllConstants, c);
    return c;
}

// Bit i of `moved` stands for parameter i, except that bit kMatrix has to speak for all the matrix
// cells, as no other cell is tested. Only knobs are covered: when the gate, tempo, velocity, mod
// wheel or sample rate changes, the caller must add the groups that read them. Knobs missing here,
// such as the cutoff, need no group, since workOutConstants() reads them each time.
unsigned Engine::groupsMovedBy (std::uint64_t moved)
{
    // clang-format off
    const auto any = [moved] (std::initializer_list<int> indices)
    {
        for (const int i : indices)
            if ((moved >> i) & 1u)
                return true;
        return false;
    };
    // clang-format on
    unsigned groups = 0;
    if (any ({ kGlide, kAttack }))
        groups |= kGlideConstants;
    if (any ({ kDecay, kRelease, kEnvTime, kSustain }))
        groups |= kStageConstants;
    if (any ({ kLfoA, kLfoB }))
        groups |= kLfoConstants;
    if (any ({ kX, kY, kMatrix }))
        groups |= kMatrixConstants;
    if (any ({ kInterval, kFine }))
        groups |= kIntervalConstants;
    return groups;
}

void Engine::workOutConstants (SampleConstants& c, unsigned groups, const SampleConstants& before) const
{
    const auto knob = [this] (int index) { return static_cast<double> (now.smooth[static_cast<size_t> (index)]); };
    const double ticksPerSecond = 2.0 * now.sampleRate;
    // The engine ticks twice a sample. A time constant of 0 gives a rate of 1 and longer ones give
    // less: at 48000 Hz, 0.003 s makes 0.003 * 96000 + 1 = 289, a rate of 1/289.
    const auto divisor = [ticksPerSecond] (double tau) { return tau * ticksPerSecond + 1.0; };

    if ((groups & kGlideConstants) != 0)
    {
        const double glide = knob (kGlide);
        // The attack is squared in single precision and the glide in double; changing either
        // alters the last bits of its rate.
        const float a = now.smooth[kAttack];
        divideTwo (1.0, divisor (0.32 * glide * glide + 0.00003), 1.0, divisor (static_cast<double> (a * a) + 0.0007),
                   c.glideRate, c.attackRate);
    }
    else
    {
        c.glideRate = before.glideRate;
        c.attackRate = before.attackRate;
    }

    if ((groups & kStageConstants) != 0)
    {
        const double decay = knob (kDecay);
        const double release = knob (kRelease);
        const double envTime = knob (kEnvTime);
        // One rate serves both stages: decay towards the sustain level while the gate is open,
        // release towards 0 once it closes. At a knob of 0.5 the decay's time constant is 1.6 *
        // 0.25 + 0.006 = 0.406 s, the release's 0.656 s.
        divideTwo (1.0, now.gate ? divisor (1.6 * decay * decay + 0.006) : divisor (2.6 * release * release + 0.006),
                   1.0, divisor (1.8 * envTime * envTime + 0.005), c.stageRate, c.modEnvRate);
        c.stageGoal = now.gate ? knob (kSustain) : 0.0;
    }
    else
    {
        c.stageRate = before.stageRate;
        c.modEnvRate = before.modEnvRate;
        c.stageGoal = before.stageGoal;
    }

    if ((groups & kRateConstants) != 0)
    {
        divideTwo (1.0, divisor (0.22), 1.0, divisor (0.003), c.driftRate, c.panRate);
        divideTwo (1.0, divisor (0.012), 1.0, now.sampleRate, c.dcRate, c.perSample);
        c.stepScale = 220.0 * c.perSample;
    }
    else
    {
        c.driftRate = before.driftRate;
        c.panRate = before.panRate;
        c.dcRate = before.dcRate;
        c.perSample = before.perSample;
        c.stepScale = before.stepScale;
    }

    if ((groups & kLfoConstants) != 0)
    {
        // LFO A's rate is a single-precision power of two.
        const float rateA = static_cast<float> (fast::exp2 (static_cast<double> (lfoAOctaves (now.smooth[kLfoA]))));
        // Beats per second: a tempo of 120 gives 2, and step 2 of LFO B (0.25) makes that 0.5
        // cycles a second before it is divided into ticks.
        const double beats = now.tempo * (1.0 / 60.0);
        divideTwo (kLfoALowest * static_cast<double> (rateA), ticksPerSecond, beats * kPowersOfTwo[lfoBStep (now.smooth[kLfoB])],
                   ticksPerSecond, c.lfoAStep, c.lfoBStep);
    }
    else
    {
        c.lfoAStep = before.lfoAStep;
        c.lfoBStep = before.lfoBStep;
    }

    if ((groups & kMatrixConstants) != 0)
    {
        // Velocity, the mod wheel and the pad hold still between events; only LFO A, LFO B, the
        // sample-and-hold and the modulation envelope move from tick to tick.
        const float* cells = now.smooth.data() + kMatrix;
        c.perTickCells = nonZeroCells (cells);
        std::copy (cells, cells + 4 * kNumTargets, c.cells);
        const double fixedSources[4] = {
            now.velocity,
            now.modWheel,
            static_cast<double> (2.0f * now.smooth[kX] - 1.0f),
            static_cast<double> (2.0f * now.smooth[kY] - 1.0f),
        };
        // The sums are added up in place, so they must start from 0. Cells lie source by source:
        // with 8 targets, cell 42 is source 5 (the mod wheel) on target 2, and its product goes
        // into fixedSums[2].
        for (auto& sum : c.fixedSums)
            sum = 0.0;
        for (int source = 0; source < 4; ++source)
            for (int d = 0; d < kNumTargets; ++d)
                c.fixedSums[d] += static_cast<double> (cells[kNumTargets * (source + 4) + d]) * fixedSources[source];
    }
    else
    {
        c.perTickCells = before.perTickCells;
        std::copy (before.cells, before.cells + 4 * kNumTargets, c.cells);
        std::copy (before.fixedSums, before.fixedSums + kNumTargets, c.fixedSums);
    }

    if ((groups & kIntervalConstants) != 0)
    {
        const int interval = intervalSemitones (now.smooth[kInterval]);
        // Semitones to a frequency ratio: 12 with no fine tuning gives 2.
        c.intervalFactor = fast::exp2 ((interval + fineSemitones (knob (kFine))) * (1.0 / 12.0));
    }
    else
    {
        c.intervalFactor = before.intervalFactor;
    }

    // The rest is a copy or a product or two of a value: cheaper to redo than to ask.
    c.shapeA = knob (kShapeA);
    c.shapeB = knob (kShapeB);
    c.cutoff = knob (kCutoff);
    c.res = knob (kRes);
    c.driftDepth = 0.23 * knob (kDrift);
    c.width = 0.23 + 0.54 * knob (kPulse);
    c.sub = knob (kSub);
    c.noise = knob (kNoise);
    c.fm = knob (kFm);
    c.balance = knob (kBalance);
    const float ring = now.smooth[kRing];
    c.dry = static_cast<double> (1.0f - ring);
    c.ring = 1.6 * static_cast<double> (ring);
    c.fold = knob (kFold);
    c.gain = static_cast<double> (1.0f + 4.0f * now.smooth[kDrive]);
    c.feedback = knob (kFeedback);
    c.lpBp = knob (kLpBp);
    // Velocity 0 still sounds, at 0.36; velocity 1 gives 1.
    c.amplitude = 0.64 * now.velocity + 0.36;

    // The output stage: echo taps (WIDTH spreads the two delays apart), feedback, mix and level.
    auto& output = c.output;
    output.stereoWidth = knob (kWidth);
    const double delay = now.sampleRate * echoSeconds (now.smooth[kEchoTime]);
    // The two delays move apart evenly around the set time: at full width they are 0.81 and 1.19
    // of it, at width 0 they are equal.
    output.delayLeft = delay * (1.0 - 0.19 * output.stereoWidth);
    output.delayRight = delay * (1.0 + 0.19 * output.stereoWidth);
    // Scaled so that a knob at 1 still feeds back less than the whole echo, which therefore dies
    // away.
    output.echoFeedback = 0.94 * knob (kEchoFb);
    output.echoMix = now.smooth[kEchoMix];
    output.level = knob (kLevel);
}

void Engine::startNote (int p, double v)
{
    // This has to come first: it puts back an earlier state, which would wipe out anything written
    // before it, and the envelope tested below must be the one at the last sample handed out.
    takeBack();
    // A note that begins from silence starts at its own pitch, without glide.
    if (now.env < 0.0001)
        now.note = p;
    // A note begun while another still sounds leaves now.note where it is, to glide from there.
    // The envelope is not reset either, so the attack climbs from its present level, while the
    // modulation envelope jumps to 1.
    now.targetNote = p;
    now.velocity = v;
    now.gate = true;
    now.attack = true;
    now.modEnv = 1.0;
}

double Engine::random()
{
    // The generator's state sits in `now`, so putting back an earlier `now` makes the same numbers
    // come again.
    return draw (now.randomState);
}
} // namespace gj
