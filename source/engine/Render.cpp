// The block-rendering code: the voice's ticks worked ahead of the filter loop, the loop, and the
// output stage. Compiled up to three times (see Copy.h): for every x86-64 processor, with two ticks
// in each vector register; with AVX2 and FMA, with four ticks or samples; once more with AVX-512 as
// well, with eight ticks. Contraction into fused multiply-adds is off for every copy, and the one
// fused multiply-add written out is exact, so all give the same results bit for bit. Written for
// GCC and Clang, whose vector types it uses.
//
// The rule of this file: no standard-library template that makes code (containers, algorithms,
// std::min and the like). Its instances would be inline functions outside this copy's namespace,
// compiled with this copy's instructions, and the linker may hand one of them to another copy
// (each wide copy's symbols are checked for that). Type traits, which make no code, may be used.
#include "engine/Engine.h"
#include "engine/FastMath.h"

#include <cstdint>
#include <type_traits>

namespace gj
{
namespace
{
// Fractional part, x - floor (x); phases are almost always in 0..2 already.
inline double frac (double x)
{
    if (x >= 0.0 && x < 1.0)
        return x;
    if (x >= 1.0 && x < 2.0)
        return x - 1.0;
    return x - fast::floor (x);
}

// Ticks side by side: as many as the table functions take in vector lanes, eight with AVX-512,
// four with AVX2, else two; the output stage takes samples four at a time where it can. Each lane
// goes through the same operations as a tick or a sample on its own, so the results are those of
// the ticks and samples one at a time, bit for bit.
#if defined(__AVX512F__)
using Lanes = Lanes8;
#elif defined(__AVX2__)
using Lanes = Lanes4;
#else
using Lanes = Lanes2;
#endif
constexpr int kLanes = kLanesOf<Lanes>;
#if defined(__AVX2__)
using SamplesSideBySide = Lanes4;
#else
using SamplesSideBySide = double;
#endif
constexpr int kSamplesSideBySide = kLanesOf<SamplesSideBySide>;

// frac lane by lane; the arguments of the oscillators lie in -1..2, where it needs no floor.
inline Lanes frac (Lanes x)
{
    if (all ((x >= splat<Lanes> (-1.0)) & (x < splat<Lanes> (2.0))))
        return x < splat<Lanes> (0.0) ? x - -1.0 : (x < splat<Lanes> (1.0) ? x : x - 1.0);
    Lanes result;
    for (int i = 0; i < kLanes; ++i)
        result[i] = frac (x[i]);
    return result;
}

// Polynomial band-limited step correction around a discontinuity at phase 0. Far from it (almost
// always) the lanes skip the divisions.
inline Lanes blep (Lanes t, Lanes d)
{
    const auto early = t < d;
    const auto late = t > 1.0 - d;
    if (! any (early | late))
        return Lanes {};
    const Lanes u = t / d - 1.0;
    const Lanes v = (t - 1.0) / d + 1.0;
    return early ? -(u * u) : (late ? v * v : Lanes {});
}

// The morphing waveform: sine at shape 0, saw at 0.5, pulse of width w at 1. The sine of t is
// passed in (it is needed only below shape 0.5; elsewhere 0 is passed), so that it can be worked
// out ahead of the step d.
inline Lanes wave (Lanes t, Lanes d, Lanes shape, Lanes w, Lanes sine)
{
    const Lanes edge = blep (t, d);
    const Lanes saw = (2.0 * t - 1.0) - edge;
    const auto sineSide = shape < 0.5;
    const Lanes towardSine = (1.0 - 2.0 * shape) * sine + 2.0 * shape * saw;
    if (all (sineSide))
        return towardSine;
    const Lanes p = t < w ? splat<Lanes> (1.0) : splat<Lanes> (-1.0);
    const Lanes pulse = p + edge - blep (frac (t - w), d) - 2.0 * w + 1.0;
    const Lanes towardPulse = (2.0 - 2.0 * shape) * saw + (2.0 * shape - 1.0) * pulse;
    return sineSide ? towardSine : towardPulse;
}

// The table functions inLanes applies.
const auto sinesOf = [] (auto t) { return fast::sinTurns (t); };
const auto sineOf = [] (auto x) { return fast::sin (x); };
const auto powersOfTwo = [] (auto x) { return fast::exp2 (x); };
const auto tangentsOf = [] (auto t) { return fast::tanTurns (t); };
const auto reciprocalsOf = [] (auto d) { return 1.0 / d; };

// The loop through drive, filter, saturator, DC blocker and amplifier, tick after tick: its state,
// held in locals while it runs so that its chain of latency need not go through memory.
struct Loop
{
    double ic1, ic2, filterOut, dcLevel;
    LoopPlace place;

    Loop (const EngineState& e, const Chunk& chunk) : ic1 (e.ic1), ic2 (e.ic2), filterOut (e.filterOut), dcLevel (e.dcLevel), place (chunk.place) {}

    // The next tick of the chunk through the loop, in two halves of one saturator each:
    // interleaved apart with other work, each half's chain of latency holds back the retirement
    // of the work around it only half as long.
    [[gnu::always_inline]] void step (Chunk& chunk)
    {
        const int n = place.looped;
        const auto& c = *chunk.at[n];
        if (! place.halfway)
        {
            const double g = chunk.gg[n];
            const double bandOffset = (ic1 - g * ic2) * chunk.reciprocal[n];
            const double offset = chunk.compensation[n] * ((g * bandOffset + ic2) + c.lpBp * (bandOffset - (g * bandOffset + ic2)));

            const double x = fast::tanhShortChain (chunk.drive[n] + chunk.fed[n] * filterOut);
            const double band = chunk.bandSlope[n] * x + bandOffset;
            const double low = g * band + ic2;
            ic1 = 2.0 * band - ic1;
            ic2 = 2.0 * low - ic2;
            place.saturatorInput = chunk.slope[n] * x + offset;
            place.halfway = true;
            return;
        }
        filterOut = fast::tanhShortChain (place.saturatorInput);

        // DC blocker near 13 Hz, then the velocity-scaled amplifier.
        dcLevel = dcLevel + (filterOut - dcLevel) * c.dcRate;
        chunk.out[n] = (filterOut - dcLevel) * chunk.env[n] * c.amplitude;
        place.halfway = false;
        ++place.looped;
    }

    // The rest of the chunk through the loop, and its state kept.
    void finish (EngineState& e, Chunk& chunk)
    {
        while (place.looped < chunk.count)
            step (chunk);
        e.ic1 = ic1;
        e.ic2 = ic2;
        e.filterOut = filterOut;
        e.dcLevel = dcLevel;
        chunk.place = place;
    }
};

// The stages of the work ahead in the order it runs them, each with its weight for one unit of its
// work (a tick of the stages that go tick after tick, a group of lanes of the others, a set cell of
// the matrix): roughly its count of instructions, by groups of lanes, so near twice as many in two
// lanes. The table functions' stages and the cells run only where a tick needs them.
enum class Stage : int
{
    modulation,
    lfoASine,
    cells,
    pan,
    sums,
    pitchPower,
    cutoffPower,
    steps,
    tangent,
    subAndB,
    subSine,
    sineB,
    oscillatorB,
    phaseA,
    sineA,
    mix,
    foldSine,
    drive,
    reciprocal,
    slopes
};
struct StageWeight
{
    Stage stage;
    int weight;
};
// clang-format off
constexpr StageWeight kStages[] = {
    { Stage::modulation,  55 }, // a tick of the envelopes, LFOs and draws
    { Stage::lfoASine,    67 }, // a sine
    { Stage::cells,       35 },
    { Stage::pan,          8 },
    { Stage::sums,        25 }, // shape, cutoff, damping and pitch from the sums
    { Stage::pitchPower,  60 }, // a power of two
    { Stage::cutoffPower, 60 },
    { Stage::steps,       15 },
    { Stage::tangent,     70 },
    { Stage::subAndB,     10 }, // a tick of the sub's and B's phases
    { Stage::subSine,     67 },
    { Stage::sineB,       67 },
    { Stage::oscillatorB, 50 },
    { Stage::phaseA,       6 },
    { Stage::sineA,       67 },
    { Stage::mix,         60 }, // oscillator A, the mix and the folder's argument
    { Stage::foldSine,    75 },
    { Stage::drive,       25 },
    { Stage::reciprocal,  20 },
    { Stage::slopes,      15 },
};
// clang-format on
constexpr int kStageCount = sizeof (kStages) / sizeof (kStages[0]);

constexpr bool inOrder()
{
    for (int i = 0; i < kStageCount; ++i)
        if (static_cast<int> (kStages[i].stage) != i)
            return false;
    return static_cast<int> (Stage::slopes) == kStageCount - 1;
}
static_assert (inOrder(), "the table lists every stage once, in the order of Stage");

constexpr int weightOf (Stage stage)
{
    return kStages[static_cast<int> (stage)].weight;
}

// The pending chunk's loop, run half a tick at a time between the steps of the work ahead on the
// next chunk, so that its latency overlaps that work instead of adding to it: a half tick each time
// the weights of the units run reach kSpan, often enough that the loop's chain never waits for its
// next tick, seldom enough that it never holds up the rest long. The count is kept as the units
// run: half ticks at places fixed at compile time for a whole chunk (no count, no check of the
// pending chunk's end) measured a few percent slower on the AVX-512 copy, as stages a chunk skips
// then leave their half ticks to the end. Not Interleaved, the loop runs once the work ahead is
// done: that changes when its operations run, never what they compute.
template <bool Interleaved>
struct Overlap
{
    static constexpr int kSpan = kLanes == 8 ? 90 : (kLanes == 4 ? 120 : 210);

    Chunk* pending;
    Loop loop;
    int budget = 0;

    Overlap (const EngineState& state, Chunk& chunk, Chunk* inLoop) : pending (inLoop), loop (state, inLoop != nullptr ? *inLoop : chunk) {}

    // After a unit of the stage S.
    template <Stage S>
    [[gnu::always_inline]] void after()
    {
        if constexpr (Interleaved)
        {
            budget += weightOf (S);
            if (budget >= kSpan)
            {
                budget -= kSpan;
                if (pending != nullptr && loop.place.looped < pending->count)
                    loop.step (*pending);
            }
        }
    }

    void finish (EngineState& e)
    {
        if (pending != nullptr)
            loop.finish (e, *pending);
    }
};

// What the work ahead keeps of each tick, in an object apart from the work's own state, so that no
// store into it can change what the compiler holds of that.
struct PerTick
{
    double noteAt[kRoom], modEnvAt[kRoom], phaseLfoAAt[kRoom], lfoASine[kRoom], lfoBAt[kRoom], holdAt[kRoom];
    double driftAt[kRoom], noise[kRoom], sumAt[kNumTargets][kRoom];
    double shapeA[kRoom], k[kRoom], cutOctaves[kRoom], pitchOctaves[kRoom], base[kRoom], cutoffPower[kRoom], turns[kRoom];
    double stepB[kRoom], phaseSubAt[kRoom], phaseBAt[kRoom], subSine[kRoom], sineB[kRoom], oscB[kRoom];
    double phaseAAt[kRoom], stepA[kRoom], sineA[kRoom];
    double r[kRoom], fold[kRoom], folderArgument[kRoom], folder[kRoom], denominator[kRoom];
};

// Everything of a chunk's ticks ahead of the drive, in stages: modulation, matrix, pitch and
// cutoff, oscillators, filter coefficients. What lies ahead of the drive depends only on the
// constants and on state with short chains of its own, so each stage goes through all ticks of the
// chunk, its table functions several ticks at a time; only the loop runs tick after tick. Each
// tick's formulas and order of operations are those of one tick on its own, so a chunk gives bit
// for bit the results of ticks one at a time; within a tick the sample-and-hold draws first, then
// the noise. Shared: all ticks have the same constants (the smoothing rests), of which a copy is
// held here, where no store of the state can alias it. Ticks, when not 0, is the chunk's count
// known at compile time: the two ticks of a run of one sample go through straight code, reading
// the constants in place, where a copy would cost more than it saves; a whole chunk's loops have
// their bounds fixed.
template <bool Shared, int Ticks, bool Interleaved>
class WorkAhead
{
public:
    WorkAhead (EngineState& state, Chunk& ahead, Chunk* pending, PerTick& ticks)
        : e (state), chunk (ahead), shared (sharedConstants (ahead)), count (Ticks != 0 ? Ticks : ahead.count),
          padded ((count + kLanes - 1) / kLanes * kLanes), overlap (state, ahead, pending), t (ticks)
    {
        static_assert (Shared || Ticks == 0);
        // Steps without a chain of their own go through whole groups of lanes; the places past
        // count hold copies of the last tick, so they never change what the chunk's ticks see.
        for (int n = count; n < padded; ++n)
            chunk.at[n] = chunk.at[count - 1];
    }

    // The whole chunk, while the pending one goes through the loop.
    [[gnu::always_inline]] void run()
    {
        modulation();
        matrix();
        const bool anySineA = pitchAndCutoff();
        oscillators (anySineA);
        filterCoefficients();
        overlap.finish (e);
        chunk.place = {};
    }

private:
    using Held = std::conditional_t<Ticks == 2, const SampleConstants&, const SampleConstants>;

    static Held sharedConstants (const Chunk& ahead)
    {
        if constexpr (Shared)
            return *ahead.at[0];
        else
            return SampleConstants {};
    }

    const SampleConstants& constantsOf (int n) const { return Shared ? shared : *chunk.at[n]; }

    // A constant of the ticks n.. in lanes.
    Lanes inLanesAt (int n, double SampleConstants::*field) const
    {
        if constexpr (Shared)
            return splat<Lanes> (shared.*field);
        Lanes v;
        for (int i = 0; i < kLanes; ++i)
            v[i] = chunk.at[n + i]->*field;
        return v;
    }

    // Whether any tick of the chunk has a property of its constants.
    template <typename Property>
    bool anyTick (Property property) const
    {
        if constexpr (Shared)
            return property (shared);
        bool found = false;
        for (int n = 0; n < count; n += 2)
            found = found || property (constantsOf (n));
        return found;
    }

    void pad (double* values) const
    {
        for (int n = count; n < padded; ++n)
            values[n] = values[count - 1];
    }

    // The stage S: f of in[0..count) into out[0..count), a group of lanes at a time.
    template <Stage S, typename Function>
    [[gnu::always_inline]] void inLanes (double* in, double* out, Function f)
    {
        for (int i = 0; i < kLanes - 1; ++i)
            in[count + i] = in[count - 1];
        for (int n = 0; n < count; n += kLanes)
        {
            store (out + n, f (load<Lanes> (in + n)));
            overlap.template after<S>();
        }
    }

    // Glide, both envelopes, the LFOs, the sample-and-hold and drift, the noise, tick after tick.
    [[gnu::always_inline]] void modulation()
    {
        // The state of each chain is held in a local through its loop, where no store into the
        // chunk's arrays can alias it.
        double note = e.note, env = e.env, modEnv = e.modEnv, phaseLfoA = e.phaseLfoA, phaseLfoB = e.phaseLfoB;
        double hold = e.hold, drift = e.drift;
        bool attack = e.attack;
        std::uint32_t random = e.randomState;
        const double targetNote = e.targetNote;
        const bool gate = e.gate;
        for (int n = 0; n < count; ++n)
        {
            const auto& c = constantsOf (n);
            // 1. One-pole glide toward the target note.
            note = note + (targetNote - note) * c.glideRate;
            t.noteAt[n] = note;
            // 2. Amplitude envelope: every stage starts from the present level; reaching 1 ends
            // the attack.
            if (gate && attack)
                env = env + (1.01 - env) * c.attackRate;
            else
                env = env + (c.stageGoal - env) * c.stageRate;
            if (env >= 1.0)
                attack = false;
            chunk.env[n] = env;
            // 3. Modulation envelope decays whether a key is held or not.
            modEnv = modEnv - modEnv * c.modEnvRate;
            t.modEnvAt[n] = modEnv;
            // 4. LFO A, 0.025 Hz to 25.6 Hz.
            phaseLfoA = frac (phaseLfoA + c.lfoAStep);
            t.phaseLfoAAt[n] = phaseLfoA;
            // 5. LFO B, 1/16 to 16 cycles per beat; each wrap clocks the sample-and-hold.
            phaseLfoB = phaseLfoB + c.lfoBStep;
            if (phaseLfoB >= 1.0)
            {
                phaseLfoB -= 1.0;
                hold = draw (random);
            }
            t.lfoBAt[n] = 1.0 - 4.0 * abs (phaseLfoB - 0.5);
            t.holdAt[n] = hold;
            // 6. Drift follows the held value slowly.
            drift = drift + (hold - drift) * c.driftRate;
            t.driftAt[n] = drift;
            t.noise[n] = c.noise * draw (random); // drawn on every tick, whatever NOISE is
            overlap.template after<Stage::modulation>();
        }
        e.note = note;
        e.env = env;
        e.modEnv = modEnv;
        e.phaseLfoA = phaseLfoA;
        e.phaseLfoB = phaseLfoB;
        e.hold = hold;
        e.drift = drift;
        e.attack = attack;
        e.randomState = random;
        double* const perTick[] = { t.noteAt, t.modEnvAt, t.lfoBAt, t.holdAt, t.driftAt, t.noise };
        for (double* values : perTick)
            pad (values);
        // LFO A's sine is only needed when a cell of its row is set.
        if (anyTick ([] (const SampleConstants& c) { return (c.perTickCells & 0xffu) != 0; }))
            inLanes<Stage::lfoASine> (t.phaseLfoAAt, t.lfoASine, sinesOf);
    }

    // 7. The sources and the matrix sums: the sums of the sources that hold still, plus the set
    // cells of the four that move, source by source in order; 8. PAN, clamped and smoothed.
    [[gnu::always_inline]] void matrix()
    {
        if constexpr (Shared)
        {
            const double* const sources[4] = { t.lfoASine, t.lfoBAt, t.holdAt, t.modEnvAt };
            for (int d = 0; d < kNumTargets; ++d)
                for (int n = 0; n < padded; n += kLanes)
                    store (t.sumAt[d] + n, splat<Lanes> (shared.fixedSums[d]));
            for (auto rest = shared.perTickCells; rest != 0; rest &= rest - 1)
            {
                const int i = __builtin_ctzll (rest);
                const Lanes cell = splat<Lanes> (static_cast<double> (shared.cells[i]));
                double* const sum = t.sumAt[i % kNumTargets];
                for (int n = 0; n < padded; n += kLanes)
                    store (sum + n, load<Lanes> (sum + n) + cell * load<Lanes> (sources[i / kNumTargets] + n));
                overlap.template after<Stage::cells>();
            }
        }
        else
        {
            for (int n = 0; n < padded; ++n)
            {
                const auto& c = constantsOf (n);
                for (int d = 0; d < kNumTargets; ++d)
                    t.sumAt[d][n] = c.fixedSums[d];
                const double sources[4] = { (c.perTickCells & 0xffu) != 0 ? t.lfoASine[n] : 0.0, t.lfoBAt[n], t.holdAt[n], t.modEnvAt[n] };
                for (auto rest = c.perTickCells; rest != 0; rest &= rest - 1)
                {
                    const int i = __builtin_ctzll (rest);
                    t.sumAt[i % kNumTargets][n] += static_cast<double> (c.cells[i]) * sources[i / kNumTargets];
                }
            }
        }
        double pan = e.pan;
        for (int n = 0; n < count; ++n)
        {
            pan = pan + (clamp (t.sumAt[kTargetPan][n], -1.0, 1.0) - pan) * constantsOf (n).panRate;
            chunk.pan[n] = pan;
            overlap.template after<Stage::pan>();
        }
        e.pan = pan;
    }

    // 9. Pitch and the phase steps of the sub and oscillator B, A's shape, and the cutoff's octaves
    // and the damping, which need the same sums; whether any tick's A needs its sine.
    [[gnu::always_inline]] bool pitchAndCutoff()
    {
        const Lanes bend = splat<Lanes> (e.bend);
        bool anySineA = false;
        for (int n = 0; n < padded; n += kLanes)
        {
            const Lanes shape = clamp (inLanesAt (n, &SampleConstants::shapeA) + load<Lanes> (t.sumAt[kTargetShape] + n), 0.0, 1.0);
            store (t.shapeA + n, shape);
            anySineA = anySineA || any (shape < 0.5);
            const Lanes notes = load<Lanes> (t.noteAt + n);
            const Lanes cut = clamp (inLanesAt (n, &SampleConstants::cutoff) + 0.59 * load<Lanes> (t.sumAt[kTargetCut] + n), 0.0, 1.0);
            store (t.cutOctaves + n, cutoffOctaves (cut) + (notes - 48.0) * (1.0 / 60.0));
            store (t.k + n, 2.0 - 1.94 * clamp (inLanesAt (n, &SampleConstants::res) + load<Lanes> (t.sumAt[kTargetRes] + n), 0.0, 1.0));
            Lanes pitch = ((notes - 69.0) + bend) + 12.0 * load<Lanes> (t.sumAt[kTargetPitch] + n);
            pitch = pitch + inLanesAt (n, &SampleConstants::driftDepth) * load<Lanes> (t.driftAt + n);
            store (t.pitchOctaves + n, pitch * (1.0 / 12.0));
            overlap.template after<Stage::sums>();
        }

        inLanes<Stage::pitchPower> (t.pitchOctaves, t.base, powersOfTwo);
        inLanes<Stage::cutoffPower> (t.cutOctaves, t.cutoffPower, powersOfTwo);
        for (int n = 0; n < padded; n += kLanes)
        {
            const Lanes step = load<Lanes> (t.base + n) * inLanesAt (n, &SampleConstants::stepScale);
            store (t.base + n, step);
            store (t.turns + n, 0.25 * min (splat<Lanes> (0.43), kCutoffLowest * load<Lanes> (t.cutoffPower + n) * inLanesAt (n, &SampleConstants::perSample)));
            store (t.stepB + n, clamp (step * inLanesAt (n, &SampleConstants::intervalFactor), 0.000001, 0.21));
            overlap.template after<Stage::steps>();
        }
        inLanes<Stage::tangent> (t.turns, chunk.gg, tangentsOf);
        return anySineA;
    }

    // 10. The sub's and B's phases, oscillator B, FM and oscillator A; mix, ring, sub, noise and the
    // wave folder, from the signal itself (0) to sin (8r) (1).
    [[gnu::always_inline]] void oscillators (bool anySineA)
    {
        double phaseSub = e.phaseSub, phaseB = e.phaseB;
        for (int n = 0; n < count; ++n)
        {
            phaseSub = frac (phaseSub + 0.5 * t.base[n]);
            t.phaseSubAt[n] = phaseSub;
            t.phaseBAt[n] = phaseB;
            phaseB = frac (phaseB + t.stepB[n]);
            overlap.template after<Stage::subAndB>();
        }
        e.phaseSub = phaseSub;
        e.phaseB = phaseB;
        pad (t.phaseBAt);
        const bool anySub = anyTick ([] (const SampleConstants& c) { return c.sub != 0.0; });
        if (anySub)
            inLanes<Stage::subSine> (t.phaseSubAt, t.subSine, sinesOf);
        const bool anySineB = anyTick ([] (const SampleConstants& c) { return c.shapeB < 0.5; });
        if (anySineB)
            inLanes<Stage::sineB> (t.phaseBAt, t.sineB, sinesOf);

        for (int n = 0; n < padded; n += kLanes)
        {
            const Lanes shape = inLanesAt (n, &SampleConstants::shapeB);
            const Lanes sine = anySineB ? (shape < 0.5 ? load<Lanes> (t.sineB + n) : Lanes {}) : Lanes {};
            const Lanes b = wave (load<Lanes> (t.phaseBAt + n), load<Lanes> (t.stepB + n), shape, inLanesAt (n, &SampleConstants::width), sine);
            store (t.oscB + n, b);
            const Lanes fm = clamp (inLanesAt (n, &SampleConstants::fm) + load<Lanes> (t.sumAt[kTargetFm] + n), 0.0, 1.0);
            store (t.stepA + n, clamp (load<Lanes> (t.base + n) * (1.0 + 3.0 * fm * b), 0.000001, 0.21));
            overlap.template after<Stage::oscillatorB>();
        }
        double phaseA = e.phaseA;
        for (int n = 0; n < count; ++n)
        {
            t.phaseAAt[n] = phaseA;
            phaseA = frac (phaseA + t.stepA[n]);
            overlap.template after<Stage::phaseA>();
        }
        e.phaseA = phaseA;
        pad (t.phaseAAt);
        if (anySineA)
            inLanes<Stage::sineA> (t.phaseAAt, t.sineA, sinesOf);

        for (int n = 0; n < padded; n += kLanes)
        {
            const Lanes shape = load<Lanes> (t.shapeA + n);
            const Lanes sine = anySineA ? (shape < 0.5 ? load<Lanes> (t.sineA + n) : Lanes {}) : Lanes {};
            const Lanes a = wave (load<Lanes> (t.phaseAAt + n), load<Lanes> (t.stepA + n), shape, inLanesAt (n, &SampleConstants::width), sine);
            const Lanes b = load<Lanes> (t.oscB + n);
            const Lanes mixed = a + inLanesAt (n, &SampleConstants::balance) * (b - a);
            Lanes signal = inLanesAt (n, &SampleConstants::dry) * mixed + inLanesAt (n, &SampleConstants::ring) * a * b;
            if (anySub)
            {
                const Lanes sub = inLanesAt (n, &SampleConstants::sub);
                signal = sub != 0.0 ? signal + sub * load<Lanes> (t.subSine + n) : signal;
            }
            signal = signal + load<Lanes> (t.noise + n);
            store (t.r + n, signal);
            const Lanes amount = clamp (inLanesAt (n, &SampleConstants::fold) + load<Lanes> (t.sumAt[kTargetFold] + n), 0.0, 1.0);
            store (t.fold + n, amount);
            anyFold = anyFold || any (amount != 0.0);
            store (t.folderArgument + n, (1.0 + 7.0 * amount) * signal);
            overlap.template after<Stage::mix>();
        }
        if (anyFold)
            inLanes<Stage::foldSine> (t.folderArgument, t.folder, sineOf);
    }

    // 11. What the loop needs of each tick: the drive's input with its gain, the share of the
    // filter's output fed back, the coefficients of the trapezoidal state-variable filter with the
    // mode blend and the level compensation for the resonance. The saturator's input is linear in
    // the drive's result x, slope * x + offset, so the loop through the two saturators is short.
    [[gnu::always_inline]] void filterCoefficients()
    {
        for (int n = 0; n < padded; n += kLanes)
        {
            // Drive, with the previous tick's filter output fed back through the same saturator.
            const Lanes signal = load<Lanes> (t.r + n);
            Lanes drive = signal;
            if (anyFold)
            {
                const Lanes amount = load<Lanes> (t.fold + n);
                drive = amount != 0.0 ? signal + amount * (load<Lanes> (t.folder + n) - signal) : signal;
            }
            store (chunk.drive + n, inLanesAt (n, &SampleConstants::gain) * drive);
            store (chunk.fed + n, 1.55 * clamp (inLanesAt (n, &SampleConstants::feedback) + load<Lanes> (t.sumAt[kTargetFb] + n), 0.0, 1.0));
            const Lanes resonance = load<Lanes> (t.k + n);
            store (chunk.compensation + n, 0.35 * resonance + 0.65);
            const Lanes g = load<Lanes> (chunk.gg + n);
            store (t.denominator + n, (resonance + g) * g + 1.0);
            overlap.template after<Stage::drive>();
        }
        inLanes<Stage::reciprocal> (t.denominator, chunk.reciprocal, reciprocalsOf);
        for (int n = 0; n < padded; n += kLanes)
        {
            const Lanes g = load<Lanes> (chunk.gg + n);
            const Lanes bandSlope = g * load<Lanes> (chunk.reciprocal + n);
            store (chunk.bandSlope + n, bandSlope);
            store (chunk.slope + n, load<Lanes> (chunk.compensation + n) * bandSlope * (g + inLanesAt (n, &SampleConstants::lpBp) * (1.0 - g)));
            overlap.template after<Stage::slopes>();
        }
    }

    EngineState& e;
    Chunk& chunk;
    Held shared;
    const int count, padded;
    Overlap<Interleaved> overlap;
    bool anyFold = false;

    PerTick& t;
};

template <bool Shared, int Ticks = 0>
void workAhead (EngineState& e, Chunk& chunk, Chunk* pending, bool interleaved)
{
    PerTick ticks;
    if (interleaved)
        WorkAhead<Shared, Ticks, true> (e, chunk, pending, ticks).run();
    else
        WorkAhead<Shared, Ticks, false> (e, chunk, pending, ticks).run();
}

// The output stage's constants of the samples from s on, in lanes: each sample's own (lanes past
// the chunk's end repeat its last), or where all share them, the first sample's in every lane.
template <typename V>
struct OutputLanes
{
    V stereoWidth, delayLeft, delayRight, echoFeedback, level;
    FloatsOf<V> echoMix;

    OutputLanes (const Chunk& chunk, int s)
    {
        for (int j = 0; j < kLanesOf<V>; ++j)
        {
            const int n = 2 * (s + j) < chunk.count ? 2 * (s + j) : chunk.count - 1;
            const auto& c = chunk.at[chunk.shared ? 0 : n]->output;
            setLane (stereoWidth, j, c.stereoWidth);
            setLane (delayLeft, j, c.delayLeft);
            setLane (delayRight, j, c.delayRight);
            setLane (echoFeedback, j, c.echoFeedback);
            setLane (level, j, c.level);
            setLane (echoMix, j, c.echoMix);
        }
    }

    // Whether the samples' taps all lie more frames back than there are samples side by side, so
    // that none reads a frame another one writes.
    bool tapsClear() const { return all ((delayLeft >= kLanesOf<V> + 1.0) & (delayRight >= kLanesOf<V> + 1.0)); }
};

// The output stage of the samples s.. of a chunk, as many side by side as V has lanes (one when V
// is a double): decimator, echo taps, pan, crossed write and saturated output, each lane through
// the operations of one sample on its own; every tap of the group is read before any write. The
// history line is given whole (oldest first) and split into its even and odd ticks.
template <typename V>
void outputSamples (EngineState& e, Stereo* echo, int frames, const Chunk& chunk, const OutputLanes<V>& c, const double* line,
                    const double* evens, const double* odds, int s, Stereo* out)
{
    using Floats = FloatsOf<V>;
    using Ints = IntsOf<V>;
    constexpr int n = kLanesOf<V>;
    const auto wrap = [frames] (Ints k) { return k > frames - 1 ? k - frames : k; };
    const auto* frame = reinterpret_cast<const float*> (echo);
    const int firstPosition = e.echoPos;

    // The decimator's taps are symmetric, so it reads the history oldest first as well: tick k of
    // sample s + j is line[2 (s + j) + k], an even tick for even k.
    V dry, panned, base;
    if constexpr (n == 1)
    {
        dry = halfBand (line + 2 * s);
        panned = chunk.pan[2 * s + 1];
        base = static_cast<double> (firstPosition + frames);
    }
    else
    {
        // clang-format off
        const auto h = [evens, odds, s] (int k) { return load<V> ((k % 2 == 0 ? evens : odds) + s + k / 2); };
        dry = (h (0) + h (14)) * -0.002 + ((h (2) + h (12)) * 0.0204 + ((h (4) + h (10)) * -0.0761 + (h (7) * 0.5 + (h (6) + h (8)) * 0.3077)));
        // clang-format on
        static_assert (n == 4);
        panned = __builtin_shufflevector (load<V> (chunk.pan + 2 * s), load<V> (chunk.pan + 2 * s + 4), 1, 3, 5, 7);
        base = converted<V> (wrap (firstPosition + Ints { 0, 1, 2, 3 }) + frames);
    }

    // Ping-pong echo taps, linear between two frames in single precision. Read positions lie in
    // (0, 2N): one conditional subtraction wraps them, no division needed. Four samples fetch the
    // left and the right taps of each frame together.
    const V atLeft = base - c.delayLeft, atRight = base - c.delayRight;
    const Ints left = truncated (atLeft), right = truncated (atRight);
    const auto fractionLeft = converted<Floats> (atLeft - converted<V> (left));
    const auto fractionRight = converted<Floats> (atRight - converted<V> (right));
    Floats tapL, tapR;
#if defined(__AVX2__)
    if constexpr (n == 4)
    {
        using Floats8 = LaneTypes<8>::Floats;
        // clang-format off
        const auto both = [frame] (Ints l, Ints r)
        {
            const auto at = __builtin_shufflevector (2 * l, 2 * r + 1, 0, 1, 2, 3, 4, 5, 6, 7);
            return reinterpret_cast<Floats8> (_mm256_i32gather_ps (frame, reinterpret_cast<__m256i> (at), 4));
        };
        // clang-format on
        const Floats8 f = __builtin_shufflevector (fractionLeft, fractionRight, 0, 1, 2, 3, 4, 5, 6, 7);
        const Floats8 taps = (1.0f - f) * both (wrap (left), wrap (right)) + f * both (wrap (left + 1), wrap (right + 1));
        tapL = __builtin_shufflevector (taps, taps, 0, 1, 2, 3);
        tapR = __builtin_shufflevector (taps, taps, 4, 5, 6, 7);
    }
    else
#endif
    {
        tapL = (1.0f - fractionLeft) * pick<V> (frame, 2 * wrap (left)) + fractionLeft * pick<V> (frame, 2 * wrap (left + 1));
        tapR = (1.0f - fractionRight) * pick<V> (frame + 1, 2 * wrap (right)) + fractionRight * pick<V> (frame + 1, 2 * wrap (right + 1));
    }

    // Constant-power pan whose reach WIDTH scales.
    const V spread = c.stereoWidth * panned;
    const V dryL = sqrt (1.0 - spread) * dry;
    const V dryR = sqrt (1.0 + spread) * dry;

    // Crossed write: each side is fed from the other's tap, saturated so the line stays bounded.
    const auto writtenL = converted<Floats> (fast::tanhShortChain (dryL + c.echoFeedback * converted<V> (tapR)));
    const auto writtenR = converted<Floats> (fast::tanhShortChain (dryR + c.echoFeedback * converted<V> (tapL)));
    const V dryShare = 1.0 - 0.5 * converted<V> (c.echoMix);
    // clang-format off
    const auto result = [&] (V side, Floats tap)
    {
        return converted<Floats> (0.92 * fast::tanhShortChain ((dryShare * side + converted<V> (c.echoMix * tap)) * 1.45 * c.level));
    };
    // clang-format on
    const Floats resultL = result (dryL, tapL), resultR = result (dryR, tapR);
    if constexpr (n == 1)
    {
        echo[firstPosition] = { writtenL, writtenR };
        out[s] = { resultL, resultR };
    }
    else
    {
        // Frames and samples as left and right side by side; the echo frames in one run where
        // they do not wrap.
        const auto samplesOut = __builtin_shufflevector (resultL, resultR, 0, 4, 1, 5, 2, 6, 3, 7);
        store (reinterpret_cast<float*> (out + s), samplesOut);
        const auto frames4 = __builtin_shufflevector (writtenL, writtenR, 0, 4, 1, 5, 2, 6, 3, 7);
        if (firstPosition + n <= frames)
            store (reinterpret_cast<float*> (echo + firstPosition), frames4);
        else
            for (int j = 0, pos = firstPosition; j < n; ++j, pos = pos + 1 == frames ? 0 : pos + 1)
                echo[pos] = { frames4[2 * j], frames4[2 * j + 1] };
    }
    const int last = firstPosition + n - 1 >= frames ? firstPosition + n - 1 - frames : firstPosition + n - 1;
    e.echoPos = last + 1 == frames ? 0 : last + 1;
}

void outputStage (EngineState& e, Stereo* echo, int frames, const Chunk& chunk, Stereo* out)
{
    const int samples = chunk.count / 2;

    // The chunk's ticks after the 13 latest of the history, oldest first.
    double line[13 + kMaxTicks];
    for (int i = 0; i < 13; ++i)
        line[i] = e.history[12 - i];
    // Whole chunks are copied, in straight moves rather than a call; places past count are not read.
    for (int i = 0; i < kMaxTicks; ++i)
        line[13 + i] = chunk.out[i];

    // Its even and odd ticks apart, for samples side by side.
    double evens[(13 + kMaxTicks + 1) / 2], odds[(13 + kMaxTicks) / 2];
    if constexpr (kSamplesSideBySide > 1)
    {
        for (int i = 0; i < (13 + kMaxTicks) / 2; ++i)
        {
            evens[i] = line[2 * i];
            odds[i] = line[2 * i + 1];
        }
        evens[(13 + kMaxTicks) / 2] = line[13 + kMaxTicks - 1];
    }

    // Samples go four side by side where their taps allow it (two are slower than one at a time).
    // Where the chunk's samples share their constants, those are put into lanes once.
    using Four = SamplesSideBySide;
    const OutputLanes<Four> shared (chunk, 0);
    for (int s = 0; s < samples;)
    {
        if (kSamplesSideBySide == 4 && s + 4 <= samples && frames >= 16)
        {
            const OutputLanes<Four> lanes = chunk.shared ? shared : OutputLanes<Four> (chunk, s);
            if (lanes.tapsClear())
            {
                outputSamples<Four> (e, echo, frames, chunk, lanes, line, evens, odds, s, out);
                s += 4;
                continue;
            }
        }
        outputSamples<double> (e, echo, frames, chunk, OutputLanes<double> (chunk, s), line, evens, odds, s, out);
        ++s;
    }

    for (int i = 0; i < 15; ++i)
        e.history[i] = line[12 + chunk.count - i];
}
} // namespace

template <int Copy>
double Renderer<Copy>::tick (Engine& e)
{
    Chunk chunk {};
    e.workOutConstants (chunk.slots[0], 0, true, chunk.slots[0]);
    chunk.at[0] = &chunk.slots[0];
    chunk.count = 1;
    workAhead<true> (e.now, chunk, nullptr, e.interleaved);
    Loop (e.now, chunk).finish (e.now, chunk);
    return chunk.out[0];
}

template <int Copy>
void Renderer<Copy>::render (Engine& e, Stereo* echo, int frames, Stereo* out, int count)
{
    // Chunk after chunk, each worked ahead while the one before goes through the filter loop;
    // then that one's output stage.
    constexpr int kChunk = kMaxTicks / 2;
    EngineState& state = e.now;
    Chunk* pending = nullptr;
    Stereo* pendingOut = nullptr;
    for (int next = 0; count > 0 || pending != nullptr; next ^= 1)
    {
        Chunk* ahead = nullptr;
        if (count > 0)
        {
            const int samples = count < kChunk ? count : kChunk;
            ahead = &e.chunks[next];
            e.chunkConstants (*ahead, samples);
            // The two ticks of one sample always share their constants.
            if (ahead->count == 2)
                workAhead<true, 2> (state, *ahead, pending, e.interleaved);
            else if (ahead->count == kMaxTicks && ahead->shared)
                workAhead<true, kMaxTicks> (state, *ahead, pending, e.interleaved);
            else if (ahead->count >= 8 && ahead->shared)
                workAhead<true> (state, *ahead, pending, e.interleaved);
            else
                workAhead<false> (state, *ahead, pending, e.interleaved);
        }
        else
        {
            Loop (state, *pending).finish (state, *pending);
        }
        if (pending != nullptr)
            outputStage (state, echo, frames, *pending, pendingOut);
        pending = ahead;
        pendingOut = out;
        if (ahead != nullptr)
        {
            out += ahead->count / 2;
            count -= ahead->count / 2;
        }
    }
}

// This translation unit's copy.
template struct Renderer<GJ_ENGINE_COPY>;
} // namespace gj
