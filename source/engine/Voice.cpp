#include "engine/Engine.h"
#include "engine/FastMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace gj
{
namespace
{
double clamp (double x, double low, double high)
{
    return std::min (high, std::max (low, x));
}

// Rounds half away from zero in single precision, then holds the result to low..high.
int roundHeld (float x, int low, int high)
{
    if (! (x > static_cast<float> (low) - 1.0f))
        return low;
    if (! (x < static_cast<float> (high) + 1.0f))
        return high;
    auto whole = static_cast<int> (x); // toward zero, exact here
    const float rest = x - static_cast<float> (whole);
    if (rest >= 0.5f)
        ++whole;
    else if (rest <= -0.5f)
        --whole;
    return whole < low ? low : (whole > high ? high : whole);
}

// Fractional part, x - floor (x); phases are almost always in 0..2 already.
double frac (double x)
{
    if (x >= 0.0 && x < 1.0)
        return x;
    if (x >= 1.0 && x < 2.0)
        return x - 1.0;
    return x - fast::floor (x);
}

// Polynomial band-limited step correction around a discontinuity at phase 0.
double blep (double t, double d)
{
    if (t < d)
    {
        const double u = t / d - 1.0;
        return -(u * u);
    }
    if (t > 1.0 - d)
    {
        const double u = (t - 1.0) / d + 1.0;
        return u * u;
    }
    return 0.0;
}

// The morphing waveform: sine at shape 0, saw at 0.5, pulse of width w at 1. The sine of t is
// passed in (it is needed only below shape 0.5), so that it can be worked out ahead of the step d.
double wave (double t, double d, double shape, double w, double sine)
{
    const double saw = (2.0 * t - 1.0) - blep (t, d);
    if (shape < 0.5)
        return (1.0 - 2.0 * shape) * sine + 2.0 * shape * saw;
    const double p = t < w ? 1.0 : -1.0;
    const double pulse = p + blep (t, d) - blep (frac (t - w), d) - 2.0 * w + 1.0;
    return (2.0 - 2.0 * shape) * saw + (2.0 * shape - 1.0) * pulse;
}

// Bit i is set when cells[i] is not 0, for the 64 matrix cells.
std::uint64_t nonZeroCells (const float* cells)
{
    std::uint64_t mask = 0;
#if defined(__SSE2__) || defined(_M_X64)
    const __m128 zero = _mm_setzero_ps();
    for (int i = 0; i < 16; ++i)
    {
        const auto bits = _mm_movemask_ps (_mm_cmpneq_ps (_mm_loadu_ps (cells + 4 * i), zero));
        mask |= static_cast<std::uint64_t> (bits) << (4 * i);
    }
#else
    for (int i = 0; i < 64; ++i)
        mask |= static_cast<std::uint64_t> (cells[i] != 0.0f) << i;
#endif
    return mask;
}

int countTrailingZeros (std::uint64_t bits)
{
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_ctzll (bits);
#else
    int n = 0;
    for (; (bits & 1u) == 0; bits >>= 1)
        ++n;
    return n;
#endif
}

constexpr double kPowersOfTwo[9] = { 0.0625, 0.125, 0.25, 0.5, 1.0, 2.0, 4.0, 8.0, 16.0 };
} // namespace

Engine::SampleConstants Engine::sampleConstants() const
{
    const auto knob = [this] (int index) { return static_cast<double> (smooth[static_cast<size_t> (index)]); };
    const double ticksPerSecond = 2.0 * sampleRate;
    const auto rate = [ticksPerSecond] (double tau) { return 1.0 / (tau * ticksPerSecond + 1.0); };

    SampleConstants c;
    const double glide = knob (kGlide);
    c.glideRate = rate (0.32 * glide * glide + 0.00003);

    const float a = smooth[kAttack];
    c.attackRate = rate (static_cast<double> (a * a) + 0.0007);
    const double decay = knob (kDecay);
    const double release = knob (kRelease);
    c.stageRate = gate ? rate (1.6 * decay * decay + 0.006) : rate (2.6 * release * release + 0.006);
    c.stageGoal = gate ? knob (kSustain) : 0.0;

    const double envTime = knob (kEnvTime);
    c.modEnvRate = rate (1.8 * envTime * envTime + 0.005);

    // LFO A's rate is a single-precision power of two.
    const float rateA = static_cast<float> (fast::exp2 (static_cast<double> (10.0f * smooth[kLfoA])));
    c.lfoAStep = 0.025 * static_cast<double> (rateA) / ticksPerSecond;
    c.lfoBStep = (tempo / 60.0) * kPowersOfTwo[roundHeld (8.0f * smooth[kLfoB], 0, 8)] / ticksPerSecond;
    c.driftRate = rate (0.22);
    c.panRate = rate (0.003);
    c.dcRate = rate (0.012);

    // Velocity, the mod wheel and the pad hold still between events; only LFO A, LFO B, the
    // sample-and-hold and the modulation envelope move from tick to tick.
    const float* cells = smooth.data() + kMatrix;
    const std::uint64_t used = nonZeroCells (cells);
    c.perTickCells = used & 0xffffffffu;
    const double fixedSources[4] = {
        velocity,
        modWheel,
        static_cast<double> (2.0f * smooth[kX] - 1.0f),
        static_cast<double> (2.0f * smooth[kY] - 1.0f),
    };
    for (auto& sum : c.fixedSums)
        sum = 0.0;
    for (auto rest = used >> 32; rest != 0; rest &= rest - 1)
    {
        const int i = countTrailingZeros (rest);
        c.fixedSums[i % kNumTargets] += static_cast<double> (cells[32 + i]) * fixedSources[i / kNumTargets];
    }

    c.shapeA = knob (kShapeA);
    c.shapeB = knob (kShapeB);
    c.cutoff = knob (kCutoff);
    c.res = knob (kRes);
    c.driftDepth = 0.23 * knob (kDrift);
    c.stepScale = 220.0 / sampleRate;
    const int interval = roundHeld (48.0f * smooth[kInterval], 0, 48) - 24;
    c.intervalFactor = fast::exp2 ((interval + 0.8 * (knob (kFine) - 0.5)) / 12.0);
    c.width = 0.23 + 0.54 * knob (kPulse);
    c.sub = knob (kSub);
    c.noise = knob (kNoise);
    c.fm = knob (kFm);
    c.balance = knob (kBalance);
    const float ring = smooth[kRing];
    c.dry = static_cast<double> (1.0f - ring);
    c.ring = 1.6 * static_cast<double> (ring);
    c.fold = knob (kFold);
    c.gain = static_cast<double> (1.0f + 4.0f * smooth[kDrive]);
    c.feedback = knob (kFeedback);
    c.lpBp = knob (kLpBp);
    c.amplitude = 0.64 * velocity + 0.36;
    return c;
}

double Engine::tick()
{
    return tick (sampleConstants());
}

double Engine::tick (const SampleConstants& c)
{
    // 1. One-pole glide toward the target note.
    note = note + (targetNote - note) * c.glideRate;

    // 2. Amplitude envelope: every stage starts from the present level.
    if (gate && attack)
        env = env + (1.01 - env) * c.attackRate;
    else
        env = env + (c.stageGoal - env) * c.stageRate;
    if (env >= 1.0)
        attack = false;

    // 3. Modulation envelope decays whether a key is held or not.
    modEnv = modEnv - modEnv * c.modEnvRate;

    // 4. LFO A, 0.025 Hz to 25.6 Hz.
    phaseLfoA = frac (phaseLfoA + c.lfoAStep);

    // 5. LFO B, 1/16 to 16 cycles per beat; each wrap clocks the sample-and-hold.
    phaseLfoB = phaseLfoB + c.lfoBStep;
    if (phaseLfoB >= 1.0)
    {
        phaseLfoB -= 1.0;
        hold = random();
    }

    // 6. Drift follows the held value slowly.
    drift = drift + (hold - drift) * c.driftRate;

    // 7. Sources and the matrix sums. Cells that are 0 are skipped: their products would add
    // nothing. Likewise LFO A's sine is only computed when a cell of its row is set.
    const float* cells = smooth.data() + kMatrix;
    const double sources[4] = {
        (c.perTickCells & 0xffu) != 0 ? fast::sinTurns (phaseLfoA) : 0.0,
        1.0 - 4.0 * std::abs (phaseLfoB - 0.5),
        hold,
        modEnv,
    };
    double sums[kNumTargets];
    for (int d = 0; d < kNumTargets; ++d)
        sums[d] = c.fixedSums[d];
    for (auto rest = c.perTickCells; rest != 0; rest &= rest - 1)
    {
        const int i = countTrailingZeros (rest);
        sums[i % kNumTargets] += static_cast<double> (cells[i]) * sources[i / kNumTargets];
    }

    // 8. PAN, clamped and smoothed over 3 ms.
    pan = pan + (clamp (sums[kTargetPan], -1.0, 1.0) - pan) * c.panRate;

    // The oscillators' sines depend only on their phases: started first, as they are the longest.
    const double shapeA = clamp (c.shapeA + sums[kTargetShape], 0.0, 1.0);
    const double sineA = shapeA < 0.5 ? fast::sinTurns (phaseA) : 0.0;
    const double sineB = c.shapeB < 0.5 ? fast::sinTurns (phaseB) : 0.0;

    // The filter's coefficients depend only on the note and the sums; worked out here, ahead of the
    // oscillators, so that their latency overlaps the oscillators' instead of adding to it.
    const double cut = clamp (c.cutoff + 0.59 * sums[kTargetCut], 0.0, 1.0);
    const double cutoffHz = 32.0 * fast::exp2 (9.3 * cut + (note - 48.0) * (1.0 / 60.0));
    const double gg = fast::tanTurns (0.25 * std::min (0.43, cutoffHz * (1.0 / sampleRate)));
    const double k = 2.0 - 1.94 * clamp (c.res + sums[kTargetRes], 0.0, 1.0);

    // 9. Oscillators and shaping.
    double pitch = ((note - 69.0) + bend) + 12.0 * sums[kTargetPitch];
    pitch = pitch + c.driftDepth * drift;
    const double base = fast::exp2 (pitch * (1.0 / 12.0)) * c.stepScale;

    // Sub (on its advanced phase) and noise, added below in their order.
    phaseSub = frac (phaseSub + 0.5 * base);
    const double subWave = c.sub != 0.0 ? c.sub * fast::sinTurns (phaseSub) : 0.0;
    const double noise = c.noise * random(); // drawn on every tick, whatever NOISE is

    const double stepB = clamp (base * c.intervalFactor, 0.000001, 0.21);
    const double oscB = wave (phaseB, stepB, c.shapeB, c.width, sineB);

    const double fm = clamp (c.fm + sums[kTargetFm], 0.0, 1.0);
    const double stepA = clamp (base * (1.0 + 3.0 * fm * oscB), 0.000001, 0.21);
    const double oscA = wave (phaseA, stepA, shapeA, c.width, sineA);

    phaseA = frac (phaseA + stepA);
    phaseB = frac (phaseB + stepB);

    const double mixed = oscA + c.balance * (oscB - oscA);
    double r = c.dry * mixed + c.ring * oscA * oscB;
    if (c.sub != 0.0)
        r = r + subWave;
    r = r + noise;

    // Wave folder: from the signal itself (0) to sin (8r) (1).
    const double fold = clamp (c.fold + sums[kTargetFold], 0.0, 1.0);
    const double folded = fold != 0.0 ? r + fold * (fast::sin ((1.0 + 7.0 * fold) * r) - r) : r;

    // Drive, with the previous tick's filter output fed back through the same saturator.
    const double feedback = clamp (c.feedback + sums[kTargetFb], 0.0, 1.0);

    // 10. Trapezoidal state-variable filter, one octave of key tracking per 60 semitones, with the
    // mode blend and the level compensation for the resonance. The saturator's input is linear in
    // the drive's result x, so it is written as slope * x + offset: everything but one product and
    // one sum is worked out from the previous tick's state while the drive's tanh runs, which keeps
    // the loop through the two saturators short.
    const double compensation = 0.35 * k + 0.65;
    const double reciprocal = 1.0 / ((k + gg) * gg + 1.0);
    const double bandSlope = gg * reciprocal;
    const double bandOffset = (ic1 - gg * ic2) * reciprocal;
    const double slope = compensation * bandSlope * (gg + c.lpBp * (1.0 - gg));
    const double offset = compensation * ((gg * bandOffset + ic2) + c.lpBp * (bandOffset - (gg * bandOffset + ic2)));

    const double x = fast::tanhShortChain (c.gain * folded + 1.55 * feedback * filterOut);
    const double band = bandSlope * x + bandOffset;
    const double low = gg * band + ic2;
    ic1 = 2.0 * band - ic1;
    ic2 = 2.0 * low - ic2;
    filterOut = fast::tanhShortChain (slope * x + offset);

    // DC blocker near 13 Hz, then the velocity-scaled amplifier.
    dcLevel = dcLevel + (filterOut - dcLevel) * c.dcRate;
    return (filterOut - dcLevel) * env * c.amplitude;
}

void Engine::startNote (int p, double v)
{
    // A note that begins from silence starts at its own pitch, without glide.
    if (env < 0.0001)
        note = p;
    targetNote = p;
    velocity = v;
    gate = true;
    attack = true;
    modEnv = 1.0;
}

double Engine::random()
{
    // Marsaglia's xorshift, shifts 13, 17, 5.
    auto u = randomState;
    u ^= u << 13;
    u ^= u >> 17;
    u ^= u << 5;
    randomState = u;
    return u * 4.656612873077393e-10 - 1.0;
}
} // namespace gj
