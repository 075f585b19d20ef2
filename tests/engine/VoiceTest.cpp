#include "TestSupport.h"

#include "engine/Engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{
using Overrides = std::vector<std::pair<int, float>>;

// A plain sound for measuring: oscillator A alone as a sine, filter open, no drive, feedback,
// fold, noise, sub or echo, every matrix cell 0, envelopes at their fastest with full sustain.
gj::ParamValues plainSound (const Overrides& overrides = {})
{
    gj::ParamValues block {};
    // clang-format off
    const std::pair<int, float> knobs[] = {
        { gj::kInterval, 0.5f }, { gj::kFine, 0.5f },   { gj::kCutoff, 1.0f }, { gj::kSustain, 1.0f },
        { gj::kPulse, 0.5f },    { gj::kLfoA, 0.5f },   { gj::kLfoB, 0.5f },   { gj::kLevel, 0.5f },
        { gj::kX, 0.5f },        { gj::kY, 0.5f },
    };
    // clang-format on
    for (const auto& [index, value] : knobs)
        block[static_cast<size_t> (index)] = value;
    for (const auto& [index, value] : overrides)
        block[static_cast<size_t> (index)] = value;
    return block;
}

gj::Engine engineWith (const Overrides& overrides = {}, double rate = 48000.0)
{
    gj::Engine engine;
    engine.prepare (rate, plainSound (overrides));
    return engine;
}

double wrapped (double x) { return x - std::floor (x); }

// Phase steps of one tick: oscillator A, oscillator B, sub.
struct Steps
{
    double a, b, sub;
};

Steps stepsOfOneTick (gj::Engine& engine)
{
    const auto before = engine.state();
    engine.tick();
    const auto& after = engine.state();
    return { wrapped (after.phaseA - before.phaseA), wrapped (after.phaseB - before.phaseB), wrapped (after.phaseSub - before.phaseSub) };
}

// Marsaglia's xorshift written out independently of the engine.
std::uint32_t xorshift (std::uint32_t u)
{
    u ^= u << 13;
    u ^= u >> 17;
    u ^= u << 5;
    return u;
}

double drawValue (std::uint32_t state) { return static_cast<double> (state) / 2147483648.0 - 1.0; }

// Frequency of the left output from its rising zero crossings, linearly interpolated.
double measuredFrequency (gj::Engine& engine, double rate, double seconds)
{
    for (int n = 0; n < static_cast<int> (0.05 * rate); ++n)
        engine.render(); // let the DC blocker and the filter settle
    double previous = engine.render().left, first = -1.0, last = -1.0;
    int crossings = 0;
    for (int n = 1; n < static_cast<int> (seconds * rate); ++n)
    {
        const double sample = engine.render().left;
        if (previous < 0.0 && sample >= 0.0)
        {
            const double at = n - 1 + previous / (previous - sample);
            if (first < 0.0)
                first = at;
            last = at;
            ++crossings;
        }
        previous = sample;
    }
    return (crossings - 1) * rate / (last - first);
}

// Magnitude of harmonic h of a signal whose fundamental completes exactly `cycles` periods.
double harmonic (const std::vector<double>& x, int cycles, int h)
{
    double re = 0.0, im = 0.0;
    const double w = 2.0 * 3.141592653589793 * cycles * h / static_cast<double> (x.size());
    for (size_t n = 0; n < x.size(); ++n)
    {
        re += x[n] * std::cos (w * static_cast<double> (n));
        im += x[n] * std::sin (w * static_cast<double> (n));
    }
    return std::hypot (re, im);
}
} // namespace

TEST (Voice, RandomGeneratorIsXorshift13175)
{
    gj::Engine engine;
    auto state = engine.state().randomState;
    EXPECT_EQ (state, 1234567u);
    const std::uint32_t states[] = { 42034982u, 3805524628u, 78537300u };
    const double values[] = { -0.9804259361699224, 0.7720854971557856, -0.9634282197803259 };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (gj::draw (state), values[i]);
        EXPECT_EQ (state, states[i]);
    }
}

TEST (Voice, NoiseDrawsEveryTickAndTheSampleAndHoldDrawsFirstOnAWrap)
{
    auto engine = engineWith(); // NOISE 0: the draw is still made
    std::uint32_t expected = engine.state().randomState;
    for (int n = 0; n < 10; ++n)
    {
        engine.tick();
        expected = xorshift (expected);
        EXPECT_EQ (engine.state().randomState, expected);
    }
    EXPECT_EQ (engine.state().hold, 0.0);

    // This tick's LFO B advance wraps its phase: the hold takes the next value, the noise the one after.
    engine.adjust ([] (gj::EngineState& s) { s.phaseLfoB = 0.9999999; });
    engine.tick();
    EXPECT_EQ (engine.state().hold, drawValue (xorshift (expected)));
    EXPECT_EQ (engine.state().randomState, xorshift (xorshift (expected)));
    EXPECT_LT (engine.state().phaseLfoB, 0.001);
}

TEST (Voice, OscillatorFrequencyMeasuredFromTheOutput)
{
    struct Case
    {
        double rate;
        int note;
        Overrides overrides;
        double hz;
    };
    const Case cases[] = {
        { 48000.0, 69, {}, 440.0 },
        { 44100.0, 69, {}, 440.0 },
        { 96000.0, 69, {}, 440.0 },
        { 48000.0, 57, {}, 220.0 },
        { 48000.0, 69, { { gj::kBalance, 1.0f }, { gj::kInterval, 0.0f } }, 110.0 },  // B two octaves down
        { 48000.0, 69, { { gj::kBalance, 1.0f }, { gj::kInterval, 1.0f } }, 1760.0 }, // B two octaves up
    };
    for (const auto& c : cases)
    {
        auto engine = engineWith (c.overrides, c.rate);
        engine.startNote (c.note, 1.0);
        EXPECT_NEAR (measuredFrequency (engine, c.rate, 1.0), c.hz, c.hz * 2e-5) << c.rate << " Hz, note " << c.note;
    }
}

TEST (Voice, IntervalRoundsHalfAwayFromZeroAndFineSpansFourTenthsOfASemitone)
{
    struct Case
    {
        float interval, fine;
        double semitones; // of oscillator B above A
    };
    // clang-format off
    const Case cases[] = {
        { 0.5f, 0.5f, 0.0 },  { 0.0f, 0.5f, -24.0 }, { 1.0f, 0.5f, 24.0 },  { 0.52f, 0.5f, 1.0 },
        { 0.09375f, 0.5f, -19.0 }, // 48 x 0.09375 = 4.5 exactly: away from zero gives 5, not 4
        { 0.5f, 1.0f, 0.4 },  { 0.5f, 0.0f, -0.4 },
    };
    // clang-format on
    for (const auto& c : cases)
    {
        auto engine = engineWith ({ { gj::kInterval, c.interval }, { gj::kFine, c.fine } });
        engine.startNote (69, 1.0);
        const auto steps = stepsOfOneTick (engine);
        EXPECT_NEAR (steps.a, 220.0 / 48000.0, 1e-17);
        EXPECT_NEAR (steps.b / steps.a, std::pow (2.0, c.semitones / 12.0), 1e-12) << c.interval << " " << c.fine;
    }
}

TEST (Voice, IncrementsAreHeldBetweenAMillionthAndPointTwoOne)
{
    // Full FM against oscillator B at its trough asks for -2 b: oscillator A almost stops.
    auto fm = engineWith ({ { gj::kFm, 1.0f } });
    fm.startNote (69, 1.0);
    fm.adjust ([] (gj::EngineState& s) { s.phaseB = 0.75; }); // a sine at three quarters of its cycle is -1
    EXPECT_NEAR (stepsOfOneTick (fm).a, 0.000001, 1e-15);

    // Note 127 plus an octave of PITCH modulation needs 0.26 a tick: both oscillators stop at 0.21,
    // the sub (half the base step) is not held.
    auto high = engineWith ({ { gj::kX, 1.0f }, { gj::matrixIndex (gj::kSourceX, gj::kTargetPitch), 1.0f } });
    high.startNote (127, 1.0);
    const auto steps = stepsOfOneTick (high);
    EXPECT_EQ (steps.a, 0.21);
    EXPECT_NEAR (steps.b, 0.21, 1e-15);
    EXPECT_NEAR (steps.sub, 0.5 * std::pow (2.0, 70.0 / 12.0) * 220.0 / 48000.0, 1e-13);
}

TEST (Voice, ShapeMorphsFromSineThroughSawToPulse)
{
    // The output's harmonics at 220 Hz over exactly 220 cycles. The saturators are odd and keep a
    // two-level wave two-level, so the even harmonics and the pulse's zeros survive them.
    struct Case
    {
        float shape, pulse;
        double h2Low, h2High, h3Low, h3High; // relative to the fundamental
    };
    // clang-format off
    const Case cases[] = {
        { 0.0f, 0.5f, 0.0, 0.001, 0.0, 0.2 },      // sine: no even harmonics, a third from saturation only
        { 0.5f, 0.5f, 0.25, 0.6, 0.15, 0.45 },     // saw: 1/2 and 1/3 before saturation
        { 1.0f, 0.5f, 0.0, 0.01, 0.25, 0.4 },      // square (width 0.5): 1/3
        { 1.0f, 0.19136f, 0.4, 0.6, 0.0, 0.02 },   // width 1/3: no third harmonic
    };
    // clang-format on
    for (const auto& c : cases)
    {
        auto engine = engineWith ({ { gj::kShapeA, c.shape }, { gj::kPulse, c.pulse } });
        engine.startNote (57, 1.0);
        for (int n = 0; n < 4800; ++n)
            engine.render();
        std::vector<double> out (48000);
        for (auto& s : out)
            s = engine.render().left;
        const double h1 = harmonic (out, 220, 1);
        const double h2 = harmonic (out, 220, 2) / h1, h3 = harmonic (out, 220, 3) / h1;
        EXPECT_GE (h2, c.h2Low) << "shape " << c.shape;
        EXPECT_LE (h2, c.h2High) << "shape " << c.shape;
        EXPECT_GE (h3, c.h3Low) << "shape " << c.shape;
        EXPECT_LE (h3, c.h3High) << "shape " << c.shape;
    }
}

TEST (Voice, LfoBFollowsTheHostTempoAndClocksTheSampleAndHold)
{
    struct Case
    {
        float lfoB;
        double bpm, seconds; // between two changes of the held value
    };
    // clang-format off
    const Case cases[] = {
        { 0.5f, 120.0, 0.5 },   { 0.56f, 120.0, 0.5 },    { 0.57f, 120.0, 0.25 }, { 0.5625f, 120.0, 0.25 }, // 4.5 rounds up
        { 1.0f, 120.0, 1.0 / 32.0 }, { 0.0f, 120.0, 8.0 }, { 0.5f, 60.0, 1.0 },  { 0.75f, 90.0, 1.0 / 6.0 },
    };
    // clang-format on
    for (const auto& c : cases)
    {
        auto engine = engineWith ({ { gj::kLfoB, c.lfoB } });
        engine.setTempo (c.bpm);
        std::vector<long> changes;
        double held = engine.state().hold;
        for (long n = 1; changes.size() < 2; ++n)
        {
            engine.tick();
            if (engine.state().hold != held)
            {
                changes.push_back (n);
                held = engine.state().hold;
            }
        }
        const double ticks = c.seconds * 96000.0;
        EXPECT_NEAR (static_cast<double> (changes[0]), ticks, 1.0) << c.lfoB << " at " << c.bpm;
        EXPECT_NEAR (static_cast<double> (changes[1] - changes[0]), ticks, 1.0) << c.lfoB << " at " << c.bpm;
    }
}

TEST (Voice, TheSampleAndHoldFollowsTheHostsTempoThroughTheProcessor)
{
    // The default LFO B (0.48) runs one cycle a beat: at 90 BPM the held value changes every 2/3 s.
    Reactor reactor;
    testing_support::FixedPlayHead head;
    head.bpm = 90.0;
    reactor.setPlayHead (&head);
    reactor.prepareToPlay (48000.0, 64);
    std::vector<int> changes;
    double held = ReactorInternals::engine (reactor).state().hold;
    for (int block = 0; changes.size() < 2; ++block)
    {
        testing_support::renderBlock (reactor, 64);
        if (ReactorInternals::engine (reactor).state().hold != held)
        {
            changes.push_back ((block + 1) * 64);
            held = ReactorInternals::engine (reactor).state().hold;
        }
    }
    EXPECT_NEAR (changes[0], 32000, 64);
    EXPECT_NEAR (changes[1] - changes[0], 32000, 64);
}

TEST (Voice, AnEmptyMatrixModulatesNothing)
{
    // Every source busy: fast LFOs, velocity, mod wheel, X and Y at their ends.
    auto engine = engineWith ({ { gj::kLfoA, 1.0f }, { gj::kLfoB, 1.0f }, { gj::kX, 1.0f }, { gj::kY, 0.0f }, { gj::kDrift, 0.0f } });
    engine.setModWheel (1.0);
    engine.startNote (69, 1.0);
    for (int n = 0; n < 20000; ++n)
    {
        const auto steps = stepsOfOneTick (engine);
        ASSERT_EQ (engine.state().pan, 0.0);
        ASSERT_NEAR (steps.a, 220.0 / 48000.0, 1e-15); // the rounding of the wrapped phase
    }
}

TEST (Voice, PanSumIsClampedAndSmoothedOverThreeMilliseconds)
{
    struct Case
    {
        float x, y, xDepth, yDepth;
        double pan;
    };
    const Case cases[] = {
        { 1.0f, 1.0f, 1.0f, 1.0f, 1.0 },   // a sum of 2 acts as 1
        { 0.0f, 1.0f, 1.0f, -1.0f, -1.0 }, // -2 as -1
        { 1.0f, 0.5f, 0.5f, 1.0f, 0.5 },   // Y at 0.5 adds nothing
    };
    for (const auto& c : cases)
    {
        // clang-format off
        auto engine = engineWith ({ { gj::kX, c.x }, { gj::kY, c.y },
                                    { gj::matrixIndex (gj::kSourceX, gj::kTargetPan), c.xDepth },
                                    { gj::matrixIndex (gj::kSourceY, gj::kTargetPan), c.yDepth } });
        // clang-format on
        for (int n = 0; n < 288; ++n) // 3 ms of ticks
            engine.tick();
        EXPECT_NEAR (engine.state().pan, c.pan * (1.0 - std::exp (-1.0)), 0.002);
        for (int n = 0; n < 9600; ++n)
        {
            engine.tick();
            ASSERT_LE (std::abs (engine.state().pan), 1.0);
        }
        EXPECT_NEAR (engine.state().pan, c.pan, 1e-9);
    }
}

TEST (Voice, CutoffFrequencyTracksTheKeyAndIsHeldBelowPointFourThreeOfTheRate)
{
    struct Case
    {
        double rate;
        int note;
        float cutoff;
        Overrides more;
        double hz;
    };
    // clang-format off
    const Case cases[] = {
        { 48000.0, 48, 1.0f, {}, 32.0 * std::pow (2.0, 9.3) },        // 20171 Hz, 0.42 of the rate
        { 44100.0, 48, 1.0f, {}, 0.43 * 44100.0 },                   // held at 18963 Hz
        { 48000.0, 108, 1.0f, {}, 0.43 * 48000.0 },                  // an octave higher, held
        { 48000.0, 108, 0.0f, {}, 64.0 },
        { 48000.0, 48, 0.0f, {}, 32.0 },
        { 48000.0, 48, 0.5f, {}, 32.0 * std::pow (2.0, 4.65) },
        { 48000.0, 48, 1.0f, { { gj::kX, 1.0f }, { gj::matrixIndex (gj::kSourceX, gj::kTargetCut), 1.0f } }, 32.0 * std::pow (2.0, 9.3) },
        { 48000.0, 48, 0.5f, { { gj::kX, 1.0f }, { gj::matrixIndex (gj::kSourceX, gj::kTargetCut), 0.5f } }, 32.0 * std::pow (2.0, 9.3 * 0.795) },
    };
    // clang-format on
    for (const auto& c : cases)
    {
        // With RING 1 and oscillator A at phase 0 the drive stage's result is exactly 0, so one
        // tick of the filter from ic1 = 0, ic2 = 1 gives band = -gg / (1 + gg)^2 (no resonance).
        auto overrides = c.more;
        overrides.push_back ({ gj::kCutoff, c.cutoff });
        overrides.push_back ({ gj::kRing, 1.0f });
        auto engine = engineWith (overrides, c.rate);
        engine.adjust ([&c] (gj::EngineState& s) {
            s.note = s.targetNote = c.note;
            s.ic2 = 1.0;
        });
        engine.tick();
        const double u = -engine.state().ic1 / 2.0;
        const double gg = 2.0 * u / ((1.0 - 2.0 * u) + std::sqrt (1.0 - 4.0 * u)); // the root below 1
        EXPECT_NEAR (std::atan (gg) * 2.0 * c.rate / 3.141592653589793, c.hz, c.hz * 1e-9) << c.rate << " note " << c.note << " cutoff " << c.cutoff;
    }
}

TEST (Voice, EnvelopesAndGlideAreOnePolesWithTheirTimeConstants)
{
    // Ticks until a one-pole from `from` toward `to` has covered 1 - 1/e of the way: tau x 2 x rate.
    struct Case
    {
        const char* name;
        Overrides overrides;
        std::function<void (gj::Engine&)> start;
        std::function<double (gj::Engine&)> level;
        double from, to, tau;
    };
    const Case cases[] = {
        { "attack, ATTACK 0", { { gj::kAttack, 0.0f } }, [] (gj::Engine& e) { e.startNote (60, 1.0); }, [] (gj::Engine& e) { return e.state().env; }, 0.0, 1.01, 0.0007 },
        { "attack, ATTACK 0.5", { { gj::kAttack, 0.5f } }, [] (gj::Engine& e) { e.startNote (60, 1.0); }, [] (gj::Engine& e) { return e.state().env; }, 0.0, 1.01, 0.2507 },
        { "decay to SUSTAIN 0.5", { { gj::kDecay, 0.5f }, { gj::kSustain, 0.5f } }, [] (gj::Engine& e) { e.adjust ([] (gj::EngineState& s) { s.env = 1.0; s.gate = true; }); }, [] (gj::Engine& e) { return e.state().env; }, 1.0, 0.5, 0.406 },
        { "release, RELEASE 0.5", { { gj::kRelease, 0.5f } }, [] (gj::Engine& e) { e.adjust ([] (gj::EngineState& s) { s.env = 1.0; }); }, [] (gj::Engine& e) { return e.state().env; }, 1.0, 0.0, 0.656 },
        { "release, RELEASE 1", { { gj::kRelease, 1.0f } }, [] (gj::Engine& e) { e.adjust ([] (gj::EngineState& s) { s.env = 1.0; }); }, [] (gj::Engine& e) { return e.state().env; }, 1.0, 0.0, 2.606 },
        { "modulation envelope, ENV TIME 0", {}, [] (gj::Engine& e) { e.adjust ([] (gj::EngineState& s) { s.modEnv = 1.0; }); }, [] (gj::Engine& e) { return e.state().modEnv; }, 1.0, 0.0, 0.005 },
        { "glide, GLIDE 1", { { gj::kGlide, 1.0f } }, [] (gj::Engine& e) { e.adjust ([] (gj::EngineState& s) { s.note = 60.0; s.targetNote = 72.0; }); }, [] (gj::Engine& e) { return e.state().note; }, 60.0, 72.0, 0.32003 },
    };
    for (const auto& c : cases)
    {
        auto engine = engineWith (c.overrides);
        c.start (engine);
        const double mark = c.from + (c.to - c.from) * (1.0 - std::exp (-1.0));
        long ticks = 0;
        while ((c.to > c.from) ? c.level (engine) < mark : c.level (engine) > mark)
        {
            engine.tick();
            ++ticks;
        }
        EXPECT_NEAR (static_cast<double> (ticks), c.tau * 96000.0, c.tau * 96000.0 * 0.005 + 1.0) << c.name;
    }
}

TEST (Voice, AttackEndsAtOneAndEveryStageStartsFromThePresentLevel)
{
    auto engine = engineWith ({ { gj::kAttack, 0.1f }, { gj::kRelease, 0.3f } });
    engine.startNote (60, 1.0);
    while (engine.state().attack)
        engine.tick();
    EXPECT_GE (engine.state().env, 1.0);
    EXPECT_LT (engine.state().env, 1.0002);

    // SUSTAIN 1 holds the level at 1 while the key is down.
    for (int n = 0; n < 96000; ++n)
        engine.tick();
    EXPECT_NEAR (engine.state().env, 1.0, 1e-6);

    // Released, then struck again midway: the new attack climbs from where the release had got to.
    engine.releaseNote();
    while (engine.state().env > 0.3)
        engine.tick();
    const double reached = engine.state().env;
    engine.startNote (62, 1.0);
    engine.tick();
    EXPECT_GT (engine.state().env, reached);
    EXPECT_LT (engine.state().env, reached + 0.01);

    // A release during the attack falls from the level reached.
    engine.releaseNote();
    const double level = engine.state().env;
    engine.tick();
    EXPECT_LT (engine.state().env, level);
    EXPECT_GT (engine.state().env, level * 0.99);
}

TEST (Voice, TheOutputIsSilentWhileTheEnvelopeIsZero)
{
    // A loud, busy sound without a note: the filter keeps running, the amplifier passes nothing.
    // clang-format off
    auto engine = engineWith ({ { gj::kShapeA, 0.7f }, { gj::kNoise, 1.0f }, { gj::kDrive, 1.0f }, { gj::kFeedback, 1.0f },
                                { gj::kRes, 1.0f }, { gj::kFold, 1.0f }, { gj::kLevel, 1.0f } });
    // clang-format on
    double largestFilter = 0.0;
    for (int n = 0; n < 10000; ++n)
    {
        ASSERT_EQ (engine.tick(), 0.0);
        largestFilter = std::max (largestFilter, std::abs (engine.state().filterOut));
    }
    EXPECT_GT (largestFilter, 0.1);
    EXPECT_EQ (engine.state().env, 0.0);
}

TEST (Voice, FullResonanceRingsButStaysBounded)
{
    // clang-format off
    auto engine = engineWith ({ { gj::kRes, 1.0f }, { gj::kCutoff, 0.6f }, { gj::kShapeA, 1.0f }, { gj::kDrive, 1.0f },
                                { gj::kFeedback, 1.0f }, { gj::kLpBp, 1.0f } });
    // clang-format on
    engine.startNote (36, 1.0);
    for (int n = 0; n < 96000; ++n)
    {
        const double out = engine.tick();
        ASSERT_TRUE (std::isfinite (out));
        ASSERT_LE (std::abs (engine.state().filterOut), 1.0);
        ASSERT_LE (std::abs (out), 2.1); // (filterOut - dcLevel) x env, each of the first two within -1..1
    }
}
