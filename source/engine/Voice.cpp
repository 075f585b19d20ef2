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
// Inlined into its four calls of a sample, whose arguments are all in registers.
#if defined(__GNUC__) || defined(__clang__)
[[gnu::always_inline]]
#endif
inline double wave (double t, double d, double shape, double w, double sine)
{
    const double saw = (2.0 * t - 1.0) - blep (t, d);
    if (shape < 0.5)
        return (1.0 - 2.0 * shape) * sine + 2.0 * shape * saw;
    const double p = t < w ? 1.0 : -1.0;
    const double pulse = p + blep (t, d) - blep (frac (t - w), d) - 2.0 * w + 1.0;
    return (2.0 - 2.0 * shape) * saw + (2.0 * shape - 1.0) * pulse;
}

// Bit i is set when cells[i] is not 0, for the 32 matrix cells of the first four sources.
std::uint64_t nonZeroCells (const float* cells)
{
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

// The matrix sums of one tick: the sums of the sources that hold still, plus the set cells of the
// four that move, source by source in order.
void addMatrix (const double* fixedSums, std::uint64_t setCells, const float* cells, const double (&sources)[4], double (&sums)[kNumTargets])
{
    for (int d = 0; d < kNumTargets; ++d)
        sums[d] = fixedSums[d];
    for (auto rest = setCells; rest != 0; rest &= rest - 1)
    {
        const int i = countTrailingZeros (rest);
        sums[i % kNumTargets] += static_cast<double> (cells[i]) * sources[i / kNumTargets];
    }
}

constexpr double kPowersOfTwo[9] = { 0.0625, 0.125, 0.25, 0.5, 1.0, 2.0, 4.0, 8.0, 16.0 };

// a / b and c / d, each rounded as its own quotient; one packed division where there is SSE2.
void divideTwo (double a, double b, double c, double d, double& first, double& second)
{
#if defined(__SSE2__) || defined(_M_X64)
    const __m128d q = _mm_div_pd (_mm_set_pd (c, a), _mm_set_pd (d, b));
    first = _mm_cvtsd_f64 (q);
    second = _mm_cvtsd_f64 (_mm_unpackhi_pd (q, q));
#else
    first = a / b;
    second = c / d;
#endif
}
} // namespace

Engine::SampleConstants Engine::sampleConstants() const
{
    const auto knob = [this] (int index) { return static_cast<double> (smooth[static_cast<size_t> (index)]); };
    const double ticksPerSecond = 2.0 * sampleRate;
    const auto divisor = [ticksPerSecond] (double tau) { return tau * ticksPerSecond + 1.0; };

    SampleConstants c;
    const double glide = knob (kGlide);
    const float a = smooth[kAttack];
    divideTwo (1.0, divisor (0.32 * glide * glide + 0.00003), 1.0, divisor (static_cast<double> (a * a) + 0.0007),
               c.glideRate, c.attackRate);

    const double decay = knob (kDecay);
    const double release = knob (kRelease);
    const double envTime = knob (kEnvTime);
    divideTwo (1.0, gate ? divisor (1.6 * decay * decay + 0.006) : divisor (2.6 * release * release + 0.006),
               1.0, divisor (1.8 * envTime * envTime + 0.005), c.stageRate, c.modEnvRate);
    c.stageGoal = gate ? knob (kSustain) : 0.0;

    divideTwo (1.0, divisor (0.22), 1.0, divisor (0.003), c.driftRate, c.panRate);
    divideTwo (1.0, divisor (0.012), 1.0, sampleRate, c.dcRate, c.perSample);

    // LFO A's rate is a single-precision power of two.
    const float rateA = static_cast<float> (fast::exp2 (static_cast<double> (lfoAOctaves (smooth[kLfoA]))));
    const double beats = tempo * (1.0 / 60.0);
    divideTwo (kLfoALowest * static_cast<double> (rateA), ticksPerSecond, beats * kPowersOfTwo[lfoBStep (smooth[kLfoB])],
               ticksPerSecond, c.lfoAStep, c.lfoBStep);

    // Velocity, the mod wheel and the pad hold still between events; only LFO A, LFO B, the
    // sample-and-hold and the modulation envelope move from tick to tick.
    const float* cells = smooth.data() + kMatrix;
    c.perTickCells = nonZeroCells (cells);
    const double fixedSources[4] = {
        velocity,
        modWheel,
        static_cast<double> (2.0f * smooth[kX] - 1.0f),
        static_cast<double> (2.0f * smooth[kY] - 1.0f),
    };
    for (auto& sum : c.fixedSums)
        sum = 0.0;
    for (int source = 0; source < 4; ++source)
        for (int d = 0; d < kNumTargets; ++d)
            c.fixedSums[d] += static_cast<double> (cells[kNumTargets * (source + 4) + d]) * fixedSources[source];

    c.shapeA = knob (kShapeA);
    c.shapeB = knob (kShapeB);
    c.cutoff = knob (kCutoff);
    c.res = knob (kRes);
    c.driftDepth = 0.23 * knob (kDrift);
    c.stepScale = 220.0 * c.perSample;
    const int interval = intervalSemitones (smooth[kInterval]);
    c.intervalFactor = fast::exp2 ((interval + fineSemitones (knob (kFine))) * (1.0 / 12.0));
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

// Every stage starts from the present level; reaching 1 ends the attack.
inline void Engine::stepEnvelope (const SampleConstants& c)
{
    if (gate && attack)
        env = env + (1.01 - env) * c.attackRate;
    else
        env = env + (c.stageGoal - env) * c.stageRate;
    if (env >= 1.0)
        attack = false;
}

double Engine::tick()
{
    return tick (sampleConstants());
}

double Engine::tick (const SampleConstants& c)
{
    // 1. One-pole glide toward the target note.
    note = note + (targetNote - note) * c.glideRate;

    // 2. Amplitude envelope.
    stepEnvelope (c);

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
    addMatrix (c.fixedSums, c.perTickCells, cells, sources, sums);

    // 8. PAN, clamped and smoothed over 3 ms.
    pan = pan + (clamp (sums[kTargetPan], -1.0, 1.0) - pan) * c.panRate;

    // The oscillators' sines depend only on their phases: started first, as they are the longest.
    const double shapeA = clamp (c.shapeA + sums[kTargetShape], 0.0, 1.0);
    const double sineA = shapeA < 0.5 ? fast::sinTurns (phaseA) : 0.0;
    const double sineB = c.shapeB < 0.5 ? fast::sinTurns (phaseB) : 0.0;

    // The filter's coefficients depend only on the note and the sums; worked out here, ahead of the
    // oscillators, so that their latency overlaps the oscillators' instead of adding to it.
    const double cut = clamp (c.cutoff + 0.59 * sums[kTargetCut], 0.0, 1.0);
    const double cutoffHz = kCutoffLowest * fast::exp2 (cutoffOctaves (cut) + (note - 48.0) * (1.0 / 60.0));
    const double gg = fast::tanTurns (0.25 * std::min (0.43, cutoffHz * c.perSample));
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

Engine::TickPair Engine::tickTwice (const SampleConstants& c)
{
    // The two ticks of one output sample, with the formulas and the order of operations of tick(),
    // so that the results are bit for bit the same, but interleaved: everything ahead of the drive
    // depends only on the constants and on state with short chains of its own, so it is worked out
    // for both ticks first, two at a time where a table function is needed. Only the loop through
    // the drive and the filter runs tick after tick. The random draws keep their order.
    double first[2], second[2];
    first[0] = frac (phaseLfoA + c.lfoAStep);
    first[1] = frac (first[0] + c.lfoAStep);
    const auto sineLfoA = (c.perTickCells & 0xffu) != 0 ? fast::sinTurns (fast::Two { first[0], first[1] }) : fast::Two { 0.0, 0.0 };
    const double lfoASine[2] = { sineLfoA.first, sineLfoA.second };

    double envAt[2], noteAt[2], driftAt[2], noise[2], sums[2][kNumTargets];
    const float* cells = smooth.data() + kMatrix;
    for (int n = 0; n < 2; ++n)
    {
        note = note + (targetNote - note) * c.glideRate;
        noteAt[n] = note;
        stepEnvelope (c);
        envAt[n] = env;
        modEnv = modEnv - modEnv * c.modEnvRate;
        phaseLfoA = first[n];
        phaseLfoB = phaseLfoB + c.lfoBStep;
        if (phaseLfoB >= 1.0)
        {
            phaseLfoB -= 1.0;
            hold = random();
        }
        drift = drift + (hold - drift) * c.driftRate;
        driftAt[n] = drift;

        const double sources[4] = { lfoASine[n], 1.0 - 4.0 * std::abs (phaseLfoB - 0.5), hold, modEnv };
        addMatrix (c.fixedSums, c.perTickCells, cells, sources, sums[n]);
        pan = pan + (clamp (sums[n][kTargetPan], -1.0, 1.0) - pan) * c.panRate;
        noise[n] = c.noise * random();
    }

    // Cutoff and pitch, both ticks.
    double shapeA[2], k[2], pitch[2];
    for (int n = 0; n < 2; ++n)
    {
        shapeA[n] = clamp (c.shapeA + sums[n][kTargetShape], 0.0, 1.0);
        const double cut = clamp (c.cutoff + 0.59 * sums[n][kTargetCut], 0.0, 1.0);
        first[n] = cutoffOctaves (cut) + (noteAt[n] - 48.0) * (1.0 / 60.0);
        k[n] = 2.0 - 1.94 * clamp (c.res + sums[n][kTargetRes], 0.0, 1.0);
        pitch[n] = ((noteAt[n] - 69.0) + bend) + 12.0 * sums[n][kTargetPitch];
        pitch[n] = pitch[n] + c.driftDepth * driftAt[n];
        second[n] = pitch[n] * (1.0 / 12.0);
    }
    const auto cutoffPower = fast::exp2 (fast::Two { first[0], first[1] });
    const auto pitchPower = fast::exp2 (fast::Two { second[0], second[1] });
    const auto gg = fast::tanTurns (fast::Two { 0.25 * std::min (0.43, kCutoffLowest * cutoffPower.first * c.perSample),
                                                0.25 * std::min (0.43, kCutoffLowest * cutoffPower.second * c.perSample) });
    const double base[2] = { pitchPower.first * c.stepScale, pitchPower.second * c.stepScale };

    // Phases of both ticks: sub, B, and A, whose step needs B's wave.
    double phaseSubAt[2], phaseBAt[2], stepB[2];
    for (int n = 0; n < 2; ++n)
    {
        phaseSub = frac (phaseSub + 0.5 * base[n]);
        phaseSubAt[n] = phaseSub;
        stepB[n] = clamp (base[n] * c.intervalFactor, 0.000001, 0.21);
        phaseBAt[n] = phaseB;
        phaseB = frac (phaseB + stepB[n]);
    }
    const auto subSine = c.sub != 0.0 ? fast::sinTurns (fast::Two { phaseSubAt[0], phaseSubAt[1] }) : fast::Two { 0.0, 0.0 };
    const auto sineB = c.shapeB < 0.5 ? fast::sinTurns (fast::Two { phaseBAt[0], phaseBAt[1] }) : fast::Two { 0.0, 0.0 };
    const double oscB[2] = { wave (phaseBAt[0], stepB[0], c.shapeB, c.width, sineB.first),
                             wave (phaseBAt[1], stepB[1], c.shapeB, c.width, sineB.second) };

    double phaseAAt[2], stepA[2];
    for (int n = 0; n < 2; ++n)
    {
        const double fm = clamp (c.fm + sums[n][kTargetFm], 0.0, 1.0);
        stepA[n] = clamp (base[n] * (1.0 + 3.0 * fm * oscB[n]), 0.000001, 0.21);
        phaseAAt[n] = phaseA;
        phaseA = frac (phaseA + stepA[n]);
    }
    const auto sineA = shapeA[0] < 0.5 || shapeA[1] < 0.5 ? fast::sinTurns (fast::Two { phaseAAt[0], phaseAAt[1] }) : fast::Two { 0.0, 0.0 };
    const double sineAAt[2] = { shapeA[0] < 0.5 ? sineA.first : 0.0, shapeA[1] < 0.5 ? sineA.second : 0.0 };
    const double subAt[2] = { c.sub * subSine.first, c.sub * subSine.second };

    // Mix, ring, sub, noise and the folder's argument.
    double r[2], fold[2];
    for (int n = 0; n < 2; ++n)
    {
        const double oscA = wave (phaseAAt[n], stepA[n], shapeA[n], c.width, sineAAt[n]);
        const double mixed = oscA + c.balance * (oscB[n] - oscA);
        r[n] = c.dry * mixed + c.ring * oscA * oscB[n];
        if (c.sub != 0.0)
            r[n] = r[n] + subAt[n];
        r[n] = r[n] + noise[n];
        fold[n] = clamp (c.fold + sums[n][kTargetFold], 0.0, 1.0);
        first[n] = (1.0 + 7.0 * fold[n]) * r[n];
    }
    const auto folder = fold[0] != 0.0 || fold[1] != 0.0 ? fast::sin (fast::Two { first[0], first[1] }) : fast::Two { 0.0, 0.0 };
    const double folderAt[2] = { folder.first, folder.second };

    // The filter's coefficients of both ticks, then the loop, tick after tick.
    const double ggAt[2] = { gg.first, gg.second };
    double drive[2], fed[2], bandSlope[2], slope[2], compensation[2], denominator[2], reciprocal[2];
    for (int n = 0; n < 2; ++n)
    {
        drive[n] = fold[n] != 0.0 ? r[n] + fold[n] * (folderAt[n] - r[n]) : r[n];
        fed[n] = 1.55 * clamp (c.feedback + sums[n][kTargetFb], 0.0, 1.0);
        compensation[n] = 0.35 * k[n] + 0.65;
        denominator[n] = (k[n] + ggAt[n]) * ggAt[n] + 1.0;
    }
    divideTwo (1.0, denominator[0], 1.0, denominator[1], reciprocal[0], reciprocal[1]);
    double out[2];
    for (int n = 0; n < 2; ++n)
    {
        const double g = ggAt[n];
        bandSlope[n] = g * reciprocal[n];
        slope[n] = compensation[n] * bandSlope[n] * (g + c.lpBp * (1.0 - g));
        const double bandOffset = (ic1 - g * ic2) * reciprocal[n];
        const double offset = compensation[n] * ((g * bandOffset + ic2) + c.lpBp * (bandOffset - (g * bandOffset + ic2)));

        const double x = fast::tanhShortChain (c.gain * drive[n] + fed[n] * filterOut);
        const double band = bandSlope[n] * x + bandOffset;
        const double low = g * band + ic2;
        ic1 = 2.0 * band - ic1;
        ic2 = 2.0 * low - ic2;
        filterOut = fast::tanhShortChain (slope[n] * x + offset);
        dcLevel = dcLevel + (filterOut - dcLevel) * c.dcRate;
        out[n] = (filterOut - dcLevel) * envAt[n] * c.amplitude;
    }
    return { out[0], out[1] };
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
