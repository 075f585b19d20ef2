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
    std::copy (cells, cells + 4 * kNumTargets, c.cells);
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

    // The output stage: echo taps (WIDTH spreads the two delays apart), feedback, mix and level.
    c.stereoWidth = knob (kWidth);
    const double delay = sampleRate * echoSeconds (smooth[kEchoTime]);
    c.delayLeft = delay * (1.0 - 0.19 * c.stereoWidth);
    c.delayRight = delay * (1.0 + 0.19 * c.stereoWidth);
    c.echoFeedback = 0.94 * knob (kEchoFb);
    c.echoMix = smooth[kEchoMix];
    c.level = knob (kLevel);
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
    Chunk chunk;
    chunk.slots[0] = sampleConstants();
    chunk.at[0] = &chunk.slots[0];
    chunk.count = 1;
    workAhead (chunk, nullptr);
    finishLoop (chunk);
    return chunk.out[0];
}

namespace
{
// f of in[0..count), two arguments at a time in the lanes of the two-argument table functions,
// into out[0..count); out has room for one more. An odd last argument is paired with itself.
template <typename Function>
inline void inPairs (const double* in, double* out, int count, Function f)
{
    for (int n = 0; n < count; n += 2)
    {
        const auto two = f (fast::Two { in[n], n + 1 < count ? in[n + 1] : in[n] });
        out[n] = two.first;
        out[n + 1] = two.second;
    }
}
} // namespace

void Engine::workAhead (Chunk& chunk, Chunk* pending)
{
    const auto* const* at = chunk.at;
    const int count = chunk.count;

    // One tick of the pending chunk's loop every few ticks of each step below.
    constexpr int kEvery = 7;
    int untilLoop = kEvery;
    const auto overlap = [this, pending, &untilLoop]
    {
        if (--untilLoop == 0)
        {
            untilLoop = kEvery;
            if (pending != nullptr && pending->looped < pending->count)
                loopTick (*pending);
        }
    };

    // Each step below goes through all ticks of the run before the next starts. Everything ahead
    // of the drive depends only on the constants and on state with short chains of its own
    // (glide, envelopes, LFOs, the phases), so it is worked out for the whole run, its table
    // functions two ticks at a time. Only the loop through the drive and the filter runs tick
    // after tick. Each tick's formulas and order of operations are those of one tick on its own,
    // so a run gives bit for bit the results of ticks one at a time; the random draws keep their
    // order: within a tick the sample-and-hold's first, then the noise.
    double phaseLfoAAt[kRoom], lfoASine[kRoom], lfoBAt[kRoom], holdAt[kRoom], modEnvAt[kRoom];
    double noteAt[kRoom], driftAt[kRoom], noise[kRoom];
    bool anyLfoA = false, anySineB = false, anySub = false;
    for (int n = 0; n < count; ++n)
    {
        const auto& c = *at[n];
        // 1. One-pole glide toward the target note.
        note = note + (targetNote - note) * c.glideRate;
        noteAt[n] = note;
        // 2. Amplitude envelope.
        stepEnvelope (c);
        chunk.env[n] = env;
        // 3. Modulation envelope decays whether a key is held or not.
        modEnv = modEnv - modEnv * c.modEnvRate;
        modEnvAt[n] = modEnv;
        // 4. LFO A, 0.025 Hz to 25.6 Hz.
        phaseLfoA = frac (phaseLfoA + c.lfoAStep);
        phaseLfoAAt[n] = phaseLfoA;
        // 5. LFO B, 1/16 to 16 cycles per beat; each wrap clocks the sample-and-hold.
        phaseLfoB = phaseLfoB + c.lfoBStep;
        if (phaseLfoB >= 1.0)
        {
            phaseLfoB -= 1.0;
            hold = random();
        }
        lfoBAt[n] = 1.0 - 4.0 * std::abs (phaseLfoB - 0.5);
        holdAt[n] = hold;
        // 6. Drift follows the held value slowly.
        drift = drift + (hold - drift) * c.driftRate;
        driftAt[n] = drift;
        noise[n] = c.noise * random(); // drawn on every tick, whatever NOISE is
        anyLfoA = anyLfoA || (c.perTickCells & 0xffu) != 0;
        anySineB = anySineB || c.shapeB < 0.5;
        anySub = anySub || c.sub != 0.0;
        overlap();
    }
    // LFO A's sine is only needed when a cell of its row is set.
    if (anyLfoA)
        inPairs (phaseLfoAAt, lfoASine, count, [] (fast::Two t) { return fast::sinTurns (t); });

    // 7. Sources and the matrix sums; 8. PAN, clamped and smoothed over 3 ms. Then what the
    // cutoff, the resonance and the pitch need of the sums.
    double shapeA[kRoom], k[kRoom], cutOctaves[kRoom], pitchOctaves[kRoom], sumFm[kRoom], sumFold[kRoom], sumFb[kRoom];
    bool anySineA = false;
    for (int n = 0; n < count; ++n)
    {
        const auto& c = *at[n];
        const double sources[4] = { (c.perTickCells & 0xffu) != 0 ? lfoASine[n] : 0.0, lfoBAt[n], holdAt[n], modEnvAt[n] };
        double sums[kNumTargets];
        addMatrix (c.fixedSums, c.perTickCells, c.cells, sources, sums);
        pan = pan + (clamp (sums[kTargetPan], -1.0, 1.0) - pan) * c.panRate;
        chunk.pan[n] = pan;

        shapeA[n] = clamp (c.shapeA + sums[kTargetShape], 0.0, 1.0);
        anySineA = anySineA || shapeA[n] < 0.5;
        const double cut = clamp (c.cutoff + 0.59 * sums[kTargetCut], 0.0, 1.0);
        cutOctaves[n] = cutoffOctaves (cut) + (noteAt[n] - 48.0) * (1.0 / 60.0);
        k[n] = 2.0 - 1.94 * clamp (c.res + sums[kTargetRes], 0.0, 1.0);
        double pitch = ((noteAt[n] - 69.0) + bend) + 12.0 * sums[kTargetPitch];
        pitch = pitch + c.driftDepth * driftAt[n];
        pitchOctaves[n] = pitch * (1.0 / 12.0);
        sumFm[n] = sums[kTargetFm];
        sumFold[n] = sums[kTargetFold];
        sumFb[n] = sums[kTargetFb];
        overlap();
    }

    // 9. Oscillators and shaping: the phase steps of both oscillators and the sub.
    double base[kRoom], cutoffPower[kRoom], turns[kRoom];
    double* const gg = chunk.gg;
    inPairs (pitchOctaves, base, count, [] (fast::Two x) { return fast::exp2 (x); });
    inPairs (cutOctaves, cutoffPower, count, [] (fast::Two x) { return fast::exp2 (x); });
    for (int n = 0; n < count; ++n)
    {
        base[n] = base[n] * at[n]->stepScale;
        turns[n] = 0.25 * std::min (0.43, kCutoffLowest * cutoffPower[n] * at[n]->perSample);
    }
    inPairs (turns, gg, count, [] (fast::Two t) { return fast::tanTurns (t); });

    double phaseSubAt[kRoom], phaseBAt[kRoom], stepB[kRoom];
    for (int n = 0; n < count; ++n)
    {
        phaseSub = frac (phaseSub + 0.5 * base[n]);
        phaseSubAt[n] = phaseSub;
        stepB[n] = clamp (base[n] * at[n]->intervalFactor, 0.000001, 0.21);
        phaseBAt[n] = phaseB;
        phaseB = frac (phaseB + stepB[n]);
        overlap();
    }
    double subSine[kRoom], sineB[kRoom];
    if (anySub)
        inPairs (phaseSubAt, subSine, count, [] (fast::Two t) { return fast::sinTurns (t); });
    if (anySineB)
        inPairs (phaseBAt, sineB, count, [] (fast::Two t) { return fast::sinTurns (t); });

    double oscB[kRoom], phaseAAt[kRoom], stepA[kRoom];
    for (int n = 0; n < count; ++n)
    {
        const auto& c = *at[n];
        oscB[n] = wave (phaseBAt[n], stepB[n], c.shapeB, c.width, c.shapeB < 0.5 ? sineB[n] : 0.0);
        const double fm = clamp (c.fm + sumFm[n], 0.0, 1.0);
        stepA[n] = clamp (base[n] * (1.0 + 3.0 * fm * oscB[n]), 0.000001, 0.21);
        phaseAAt[n] = phaseA;
        phaseA = frac (phaseA + stepA[n]);
        overlap();
    }
    double sineA[kRoom];
    if (anySineA)
        inPairs (phaseAAt, sineA, count, [] (fast::Two t) { return fast::sinTurns (t); });

    // Mix, ring, sub, noise; the wave folder, from the signal itself (0) to sin (8r) (1).
    double r[kRoom], fold[kRoom], folderArgument[kRoom], folder[kRoom];
    bool anyFold = false;
    for (int n = 0; n < count; ++n)
    {
        const auto& c = *at[n];
        const double oscA = wave (phaseAAt[n], stepA[n], shapeA[n], c.width, shapeA[n] < 0.5 ? sineA[n] : 0.0);
        const double mixed = oscA + c.balance * (oscB[n] - oscA);
        r[n] = c.dry * mixed + c.ring * oscA * oscB[n];
        if (c.sub != 0.0)
            r[n] = r[n] + c.sub * subSine[n];
        r[n] = r[n] + noise[n];
        fold[n] = clamp (c.fold + sumFold[n], 0.0, 1.0);
        anyFold = anyFold || fold[n] != 0.0;
        folderArgument[n] = (1.0 + 7.0 * fold[n]) * r[n];
        overlap();
    }
    if (anyFold)
        inPairs (folderArgument, folder, count, [] (fast::Two x) { return fast::sin (x); });

    // 10. Trapezoidal state-variable filter, one octave of key tracking per 60 semitones, with the
    // mode blend and the level compensation for the resonance. The saturator's input is linear in
    // the drive's result x, so it is written as slope * x + offset: everything but one product and
    // one sum is worked out from the previous tick's state while the drive's tanh runs, which keeps
    // the loop through the two saturators short.
    double* const drive = chunk.drive;
    double* const fed = chunk.fed;
    double* const compensation = chunk.compensation;
    double denominator[kRoom];
    for (int n = 0; n < count; ++n)
    {
        // Drive, with the previous tick's filter output fed back through the same saturator.
        drive[n] = fold[n] != 0.0 ? r[n] + fold[n] * (folder[n] - r[n]) : r[n];
        fed[n] = 1.55 * clamp (at[n]->feedback + sumFb[n], 0.0, 1.0);
        compensation[n] = 0.35 * k[n] + 0.65;
        denominator[n] = (k[n] + gg[n]) * gg[n] + 1.0;
        overlap();
    }
    inPairs (denominator, chunk.reciprocal, count, [] (fast::Two d) { return fast::reciprocal (d); });
    for (int n = 0; n < count; ++n)
    {
        const double g = gg[n];
        chunk.bandSlope[n] = g * chunk.reciprocal[n];
        chunk.slope[n] = compensation[n] * chunk.bandSlope[n] * (g + at[n]->lpBp * (1.0 - g));
        overlap();
    }
    chunk.looped = 0;
}

void Engine::loopTick (Chunk& chunk)
{
    const int n = chunk.looped++;
    const auto& c = *chunk.at[n];
    const double g = chunk.gg[n];
    const double bandOffset = (ic1 - g * ic2) * chunk.reciprocal[n];
    const double offset = chunk.compensation[n] * ((g * bandOffset + ic2) + c.lpBp * (bandOffset - (g * bandOffset + ic2)));

    const double x = fast::tanhShortChain (c.gain * chunk.drive[n] + chunk.fed[n] * filterOut);
    const double band = chunk.bandSlope[n] * x + bandOffset;
    const double low = g * band + ic2;
    ic1 = 2.0 * band - ic1;
    ic2 = 2.0 * low - ic2;
    filterOut = fast::tanhShortChain (chunk.slope[n] * x + offset);

    // DC blocker near 13 Hz, then the velocity-scaled amplifier.
    dcLevel = dcLevel + (filterOut - dcLevel) * c.dcRate;
    chunk.out[n] = (filterOut - dcLevel) * chunk.env[n] * c.amplitude;
}

void Engine::finishLoop (Chunk& chunk)
{
    while (chunk.looped < chunk.count)
        loopTick (chunk);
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
