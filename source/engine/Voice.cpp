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

double Engine::tick()
{
    const auto knob = [this] (int index) { return static_cast<double> (smooth[static_cast<size_t> (index)]); };
    const double ticksPerSecond = 2.0 * sampleRate;
    const double perSample = 1.0 / sampleRate; // a product by it differs from the quotient by an ulp at most

    // 1. One-pole glide toward the target note.
    const double glide = knob (kGlide);
    note = note + (targetNote - note) / ((0.32 * glide * glide + 0.00003) * 2.0 * sampleRate + 1.0);

    // 2. Amplitude envelope: every stage starts from the present level.
    {
        double goal = 0.0;
        double tau;
        if (gate && attack)
        {
            const float a = smooth[kAttack];
            goal = 1.01;
            tau = static_cast<double> (a * a) + 0.0007;
        }
        else if (gate)
        {
            const double decay = knob (kDecay);
            goal = knob (kSustain);
            tau = 1.6 * decay * decay + 0.006;
        }
        else
        {
            const double release = knob (kRelease);
            tau = 2.6 * release * release + 0.006;
        }
        env = env + (goal - env) / (tau * 2.0 * sampleRate + 1.0);
        if (env >= 1.0)
            attack = false;
    }

    // 3. Modulation envelope decays whether a key is held or not.
    const double envTime = knob (kEnvTime);
    modEnv = modEnv - modEnv / ((1.8 * envTime * envTime + 0.005) * 2.0 * sampleRate + 1.0);

    // 4. LFO A, 0.025 Hz to 25.6 Hz; its rate is a single-precision power of two.
    const float rateA = static_cast<float> (fast::exp2 (static_cast<double> (10.0f * smooth[kLfoA])));
    phaseLfoA = phaseLfoA + 0.025 * static_cast<double> (rateA) / ticksPerSecond;
    phaseLfoA = frac (phaseLfoA);

    // 5. LFO B, 1/16 to 16 cycles per beat; each wrap clocks the sample-and-hold.
    const int octave = roundHeld (8.0f * smooth[kLfoB], 0, 8);
    phaseLfoB = phaseLfoB + (tempo / 60.0) * kPowersOfTwo[octave] / ticksPerSecond;
    if (phaseLfoB >= 1.0)
    {
        phaseLfoB -= 1.0;
        hold = random();
    }

    // 6. Drift follows the held value slowly.
    drift = drift + (hold - drift) / (0.22 * 2.0 * sampleRate + 1.0);

    // 7. Sources and the matrix sums, source by source in order for every destination. Cells that
    // are 0 are skipped: their products would add nothing. Likewise LFO A's sine is only computed
    // when a cell of its row is set.
    const float* cells = smooth.data() + kMatrix;
    const std::uint64_t used = nonZeroCells (cells);

    const double sources[kNumSources] = {
        (used & 0xffu) != 0 ? fast::sinTurns (phaseLfoA) : 0.0,
        1.0 - 4.0 * std::abs (phaseLfoB - 0.5),
        hold,
        modEnv,
        velocity,
        modWheel,
        static_cast<double> (2.0f * smooth[kX] - 1.0f),
        static_cast<double> (2.0f * smooth[kY] - 1.0f),
    };
    double sums[kNumTargets] {};
    for (auto rest = used; rest != 0; rest &= rest - 1)
    {
        const int i = countTrailingZeros (rest);
        sums[i % kNumTargets] += static_cast<double> (cells[i]) * sources[i / kNumTargets];
    }

    // 8. PAN, clamped and smoothed over 3 ms.
    pan = pan + (clamp (sums[kTargetPan], -1.0, 1.0) - pan) / (0.003 * 2.0 * sampleRate + 1.0);

    // The oscillators' sines depend only on their phases: started first, as they are the longest.
    const double shapeA = clamp (knob (kShapeA) + sums[kTargetShape], 0.0, 1.0);
    const double shapeB = knob (kShapeB);
    const double sineA = shapeA < 0.5 ? fast::sinTurns (phaseA) : 0.0;
    const double sineB = shapeB < 0.5 ? fast::sinTurns (phaseB) : 0.0;

    // The filter's coefficients depend only on the note and the sums; worked out here, ahead of the
    // oscillators, so that their latency overlaps the oscillators' instead of adding to it.
    const double cut = clamp (knob (kCutoff) + 0.59 * sums[kTargetCut], 0.0, 1.0);
    const double cutoffHz = 32.0 * fast::exp2 (9.3 * cut + (note - 48.0) * (1.0 / 60.0));
    const double gg = fast::tanTurns (0.25 * std::min (0.43, cutoffHz * perSample));
    const double k = 2.0 - 1.94 * clamp (knob (kRes) + sums[kTargetRes], 0.0, 1.0);

    // 9. Oscillators and shaping.
    double pitch = ((note - 69.0) + bend) + 12.0 * sums[kTargetPitch];
    pitch = pitch + 0.23 * knob (kDrift) * drift;
    const double base = fast::exp2 (pitch * (1.0 / 12.0)) * 220.0 * perSample;

    // Sub (on its advanced phase) and noise, added below in their order.
    phaseSub = frac (phaseSub + 0.5 * base);
    const double sub = knob (kSub);
    const double subWave = sub != 0.0 ? sub * fast::sinTurns (phaseSub) : 0.0;
    const double noise = knob (kNoise) * random(); // drawn on every tick, whatever NOISE is

    const int interval = roundHeld (48.0f * smooth[kInterval], 0, 48) - 24;
    const double stepB = clamp (base * fast::exp2 ((interval + 0.8 * (knob (kFine) - 0.5)) / 12.0), 0.000001, 0.21);
    const double width = 0.23 + 0.54 * knob (kPulse);
    const double oscB = wave (phaseB, stepB, shapeB, width, sineB);

    const double fm = clamp (knob (kFm) + sums[kTargetFm], 0.0, 1.0);
    const double stepA = clamp (base * (1.0 + 3.0 * fm * oscB), 0.000001, 0.21);
    const double oscA = wave (phaseA, stepA, shapeA, width, sineA);

    phaseA = frac (phaseA + stepA);
    phaseB = frac (phaseB + stepB);

    const double balance = knob (kBalance);
    const float ring = smooth[kRing];
    const double mixed = oscA + balance * (oscB - oscA);
    double r = static_cast<double> (1.0f - ring) * mixed + 1.6 * static_cast<double> (ring) * oscA * oscB;
    if (sub != 0.0)
        r = r + subWave;
    r = r + noise;

    // Wave folder: from the signal itself (0) to sin (8r) (1).
    const double fold = clamp (knob (kFold) + sums[kTargetFold], 0.0, 1.0);
    const double folded = fold != 0.0 ? r + fold * (fast::sin ((1.0 + 7.0 * fold) * r) - r) : r;

    // Drive, with the previous tick's filter output fed back through the same saturator.
    const double gain = static_cast<double> (1.0f + 4.0f * smooth[kDrive]);
    const double feedback = clamp (knob (kFeedback) + sums[kTargetFb], 0.0, 1.0);
    const double x = fast::tanh (gain * folded + 1.55 * feedback * filterOut);

    // 10. Trapezoidal state-variable filter, one octave of key tracking per 60 semitones.
    const double diff = x - ic2;
    const double band = (gg * diff + ic1) / ((k + gg) * gg + 1.0);
    const double low = gg * band + ic2;
    ic1 = 2.0 * band - ic1;
    ic2 = 2.0 * low - ic2;

    const double y = low + knob (kLpBp) * (band - low);
    filterOut = fast::tanh (y * (0.35 * k + 0.65)); // level compensation for the resonance

    // DC blocker near 13 Hz, then the velocity-scaled amplifier.
    dcLevel = dcLevel + (filterOut - dcLevel) / (0.012 * 2.0 * sampleRate + 1.0);
    return (filterOut - dcLevel) * env * (0.64 * velocity + 0.36);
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
