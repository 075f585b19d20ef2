#include "ReferenceVoice.h"
#include "TestSupport.h"

#include "engine/FastMath.h"
#include "engine/Notes.h"
#include "processor/Parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <functional>

namespace
{
std::string scientific (double x)
{
    char text[32];
    std::snprintf (text, sizeof text, "%.3g", x);
    return text;
}

struct Sweep
{
    const char* name;
    std::function<double (double)> fast, exact;
    double from, to;
    double bound; // on |fast - exact| / max (|exact|, floor)
    double floor;
};

// A sound with every part of the voice busy: both oscillators on the sine side, FM, ring, sub,
// noise, fold, full drive, strong resonance and feedback, and a cell in every matrix row.
gj::ParamValues busySound()
{
    auto block = gj::defaults();
    // clang-format off
    const std::pair<int, float> knobs[] = {
        { gj::kShapeA, 0.3f }, { gj::kShapeB, 0.35f }, { gj::kSub, 0.6f }, { gj::kNoise, 0.2f }, { gj::kFm, 0.6f },
        { gj::kRing, 0.5f }, { gj::kFold, 0.8f }, { gj::kDrive, 1.0f }, { gj::kCutoff, 0.7f }, { gj::kRes, 0.95f },
        { gj::kFeedback, 0.9f }, { gj::kDrift, 0.8f }, { gj::kLfoA, 0.7f }, { gj::kLfoB, 0.8f }, { gj::kGlide, 0.3f },
    };
    // clang-format on
    for (const auto& [index, value] : knobs)
        block[static_cast<size_t> (index)] = value;
    // clang-format off
    const std::tuple<int, int, float> cells[] = {
        { gj::kSourceLfoA, gj::kTargetPitch, 0.05f }, { gj::kSourceLfoB, gj::kTargetCut, 0.6f }, { gj::kSourceHold, gj::kTargetFold, 0.5f },
        { gj::kSourceEnv, gj::kTargetFm, 0.7f }, { gj::kSourceVel, gj::kTargetRes, 0.3f }, { gj::kSourceMod, gj::kTargetShape, 0.4f },
        { gj::kSourceX, gj::kTargetFb, 0.5f }, { gj::kSourceY, gj::kTargetPan, 0.9f },
    };
    // clang-format on
    for (const auto& [source, destination, depth] : cells)
        block[static_cast<size_t> (gj::matrixIndex (source, destination))] = depth;
    return block;
}

// The instruction paths this build carries and this processor can run: the baseline always.
std::vector<gj::EngineCopy> paths()
{
    return gj::Engine::availableCopies();
}

const char* nameOf (gj::EngineCopy path)
{
    return gj::Engine::copyName (path);
}

// New targets for some parameters, handed in as the processor hands in a block.
void retarget (gj::Engine& engine, std::initializer_list<std::pair<int, float>> values)
{
    auto block = engine.targets();
    for (const auto& [index, value] : values)
        block[static_cast<size_t> (index)] = value;
    engine.setTargets (block);
}

// The state two engines carry on must be the same, every member and the echo line whole.
void expectSameState (gj::Engine& a, gj::Engine& b)
{
    EXPECT_TRUE (a.state() == b.state());
    EXPECT_TRUE (a.echoLine() == b.echoLine());
}
} // namespace

TEST (FastPath, ApproximationsStayWithinAFewUlpsOfTheLibrary)
{
    // Measured over these sweeps: exp2 2.2e-16 relative, the sines 7.2e-16 absolute and tan 8.6e-16
    // relative (both including the reference's own rounding of 2 pi t); the division-free tanh of
    // the feedback loop 6.0e-13 relative (largest just above 1/16, 4e-14 within 1e-3 of 0). Each is
    // far below the 6e-8 resolution of a single-precision output.
    const Sweep sweeps[] = {
        { "exp2", [] (double x) { return gj::fast::exp2 (x); }, [] (double x) { return std::exp2 (x); }, -40.0, 40.0, 3e-16, 0.0 },
        { "sinTurns", [] (double x) { return gj::fast::sinTurns (x); }, [] (double x) { return std::sin (2.0 * 3.141592653589793 * x); }, 0.0, 1.0, 1e-15, 1.0 },
        { "sin", [] (double x) { return gj::fast::sin (x); }, [] (double x) { return std::sin (x); }, -60.0, 60.0, 3e-16, 1.0 },
        { "tanhShortChain", [] (double x) { return gj::fast::tanhShortChain (x); }, [] (double x) { return std::tanh (x); }, -25.0, 25.0, 1e-12, 0.0 },
        { "tanhShortChain near 0", [] (double x) { return gj::fast::tanhShortChain (x); }, [] (double x) { return std::tanh (x); }, -1e-3, 1e-3, 1e-13, 0.0 },
        { "tanTurns", [] (double x) { return gj::fast::tanTurns (x); }, [] (double x) { return std::tan (2.0 * 3.141592653589793 * x); }, 0.0, 0.1075, 1.2e-15, 0.0 },
    };
    for (const auto& s : sweeps)
    {
        double worst = 0.0;
        constexpr int kPoints = 2000003; // not a divisor of the tables' grids
        for (int i = 0; i <= kPoints; ++i)
        {
            const double x = s.from + (s.to - s.from) * i / kPoints;
            const double exact = s.exact (x);
            worst = std::max (worst, std::abs (s.fast (x) - exact) / std::max (std::abs (exact), s.floor));
        }
        EXPECT_LE (worst, s.bound) << s.name;
        RecordProperty (s.name, scientific (worst));
    }
    EXPECT_EQ (gj::fast::tanhShortChain (-0.0), 0.0);
    EXPECT_TRUE (std::signbit (gj::fast::tanhShortChain (-0.0)));
    EXPECT_EQ (gj::fast::exp2 (-1.0), 0.5);
    EXPECT_EQ (gj::fast::sinTurns (0.25), 1.0);
}

TEST (FastPath, TheTwoLaneFunctionsGiveTheOneLaneResultsBitForBit)
{
    using gj::Lanes2;
    int differs = 0;
    for (int i = 0; i <= 200000; ++i)
    {
        const double u = i / 200000.0;
        const double v = 1.0 - u * 0.999;
        // clang-format off
        const auto same = [&differs] (auto f, double first, double second)
        {
            const Lanes2 two = f (Lanes2 { first, second });
            differs += two[0] != f (first) || two[1] != f (second);
        };
        // clang-format on
        same ([] (auto x) { return gj::fast::exp2 (x); }, 80.0 * u - 40.0, 30.0 * v - 20.0);
        same ([] (auto x) { return gj::fast::sinTurns (x); }, u, v);
        same ([] (auto x) { return gj::fast::sin (x); }, 120.0 * u - 60.0, 9.0 * v);
        same ([] (auto x) { return gj::fast::tanTurns (x); }, 0.1075 * u, 0.1075 * v);
        same ([] (auto x) { return gj::fast::tanhShortChain (x); }, 50.0 * u - 25.0, 3.0 * v - 2.0);
        same ([] (auto x) { return gj::sqrt (x); }, 2.0 * u, 1.0 + v);
    }
    EXPECT_EQ (differs, 0);
}

TEST (FastPath, TheVoiceMatchesItsFormulasOverARender)
{
    for (const auto path : paths())
    {
        SCOPED_TRACE (nameOf (path));
        struct Case
        {
            const char* name;
            gj::ParamValues sound;
            double rate;
        };
        const Case cases[] = {
            { "default sound, 48 kHz", gj::defaults(), 48000.0 },
            { "busy sound, 44.1 kHz", busySound(), 44100.0 },
            { "busy sound, 96 kHz", busySound(), 96000.0 },
        };
        for (const auto& c : cases)
        {
            gj::Engine fast;
            fast.prepare (c.rate, c.sound);
            fast.setCopy (path);
            gj::Engine exact = fast;
            gj::Engine single = fast; // one tick() at a time: the render frame pairs its two ticks
            double worst = 0.0, worstOutput = 0.0;
            int pairedDiffers = 0;
            const int length = static_cast<int> (3.0 * c.rate);
            for (int j = 0; j < length; ++j)
            {
                // A phrase of notes, legato and detached, with bend, mod wheel and a release.
                if (j % static_cast<int> (0.25 * c.rate) == 0 && j < length / 2)
                {
                    const int note = 40 + (j / 997) % 30;
                    for (auto* e : { &fast, &exact, &single })
                    {
                        e->startNote (note, 0.3 + 0.1 * (j % 7));
                        e->setBend ((j % 5 - 2) * 0.5);
                        e->setModWheel ((j % 3) * 0.5);
                    }
                }
                if (j == length / 2)
                    for (auto* e : { &fast, &exact, &single })
                        e->releaseNote();

                const auto out = fast.render();
                const auto& now = fast.state();
                double first = 0.0, second = 0.0;
                gj::Stereo expected;
                exact.adjust ([&] (gj::EngineState& s, std::vector<gj::Stereo>& echo) {
                    s.smooth = now.smooth; // the frame's smoothing is shared; the ticks are compared
                    first = reference::tick (s);
                    second = reference::tick (s);
                    expected = reference::frame (s, echo, first, second);
                });
                worst = std::max ({ worst, std::abs (first - now.history[1]), std::abs (second - now.history[0]) });
                worstOutput = std::max ({ worstOutput, static_cast<double> (std::abs (out.left - expected.left)),
                                          static_cast<double> (std::abs (out.right - expected.right)) });
                single.adjust ([&now] (gj::EngineState& s) { s.smooth = now.smooth; });
                const double singleFirst = single.tick();
                const double singleSecond = single.tick();
                pairedDiffers += singleFirst != now.history[1] || singleSecond != now.history[0];
            }
            // The states have not drifted apart either.
            EXPECT_NEAR (fast.state().phaseA, exact.state().phaseA, 1e-9) << c.name;
            EXPECT_EQ (fast.state().randomState, exact.state().randomState) << c.name;
            EXPECT_LE (worst, 1e-9) << c.name;
            // Single precision at the output: a few units in the last place of a sample near 1.
            EXPECT_LE (worstOutput, 3e-7) << c.name;
            EXPECT_EQ (pairedDiffers, 0) << c.name;
            EXPECT_EQ (single.state().phaseA, fast.state().phaseA) << c.name;
            EXPECT_EQ (single.state().filterOut, fast.state().filterOut) << c.name;
            RecordProperty (c.name, scientific (worst));
            RecordProperty (std::string (c.name) + ", output", scientific (worstOutput));
        }
    }
}

TEST (FastPath, RenderKeepsItsTicksExactThroughAutomation)
{
    // render() reuses its per-sample constants while nothing they depend on moves. Knobs, matrix
    // cells, tempo, velocity, the mod wheel and the gate change mid-phrase, some back and forth
    // between settled stretches, and a smoothed value is written from outside; every tick must
    // still equal a tick() that works its constants out afresh.
    for (const auto path : paths())
    {
        SCOPED_TRACE (nameOf (path));
        for (const double rate : { 44100.0, 96000.0 })
        {
            gj::Engine cached;
            cached.prepare (rate, busySound());
            cached.setCopy (path);
            gj::Engine single = cached;
            int differs = 0;
            const int period = static_cast<int> (0.3 * rate);
            const int length = 10 * period;
            for (int j = 0; j < length; ++j)
            {
                // Knobs and cells move at the start of each stretch; the rest one at a time later on,
                // once the smoothing has settled. No value glides to 0: that would take seconds.
                const int step = j / period;
                const int at = j % period;
                for (auto* e : { &cached, &single })
                {
                    if (at == 0)
                    {
                        const bool odd = step % 2 != 0;
                        retarget (*e, { { gj::kCutoff, odd ? 0.3f : 0.7f },
                                        { gj::kAttack, odd ? 0.2f : 0.05f },
                                        { gj::matrixIndex (gj::kSourceLfoA, gj::kTargetPitch), odd ? 0.02f : 0.05f },
                                        { gj::matrixIndex (gj::kSourceVel, gj::kTargetRes), step % 3 == 0 ? -0.1f : 0.3f },
                                        { gj::kLfoB, step % 4 < 2 ? 0.8f : 0.3f } });
                    }
                    if (at == 6 * period / 10)
                        e->setTempo (step % 5 < 2 ? 120.0 : 97.0);
                    if (at == 7 * period / 10)
                        e->setModWheel ((step % 3) * 0.5);
                    if (at == 8 * period / 10 && step % 4 < 2)
                        e->startNote (40 + step % 20, 0.2 + 0.1 * (step % 6)); // once from silence, once legato
                    if (at == 9 * period / 10 && step % 4 == 3)
                        e->releaseNote();
                    // Both copies moved at once: the smoothing loop itself sees no change.
                    if (step == 4 && at == period / 2)
                    {
                        retarget (*e, { { gj::kInterval, 0.9f } });
                        e->adjust ([] (gj::EngineState& s) { s.smooth[gj::kInterval] = 0.9f; });
                    }
                }

                cached.render();
                const auto& now = cached.state();
                single.adjust ([&now] (gj::EngineState& s) { s.smooth = now.smooth; });
                const double first = single.tick();
                const double second = single.tick();
                differs += first != now.history[1] || second != now.history[0];
            }
            EXPECT_EQ (differs, 0) << rate;
            EXPECT_EQ (single.state().phaseA, cached.state().phaseA) << rate;
            EXPECT_EQ (single.state().env, cached.state().env) << rate;
            EXPECT_EQ (single.state().filterOut, cached.state().filterOut) << rate;
            EXPECT_EQ (single.state().randomState, cached.state().randomState) << rate;
        }
    }
}

TEST (FastPath, RunsOfSamplesGiveTheSamplesOneAtATime)
{
    // render() works chunks of 16 samples ahead of the filter loop, each while the chunk before
    // it is in the loop. Rendered in runs from one change to the next, the output and the state
    // equal those of one sample at a time. Changes land on the first and the last sample of a
    // chunk, a run ends one sample into a chunk, and a target changes again once the smoothing
    // has come to rest; beside the engines, the smoothing is followed by hand.
    for (const auto path : paths())
    {
        SCOPED_TRACE (nameOf (path));
        struct Change
        {
            int at; // sample index the change comes before
            std::function<void (gj::Engine&)> apply;
        };
        // clang-format off
        const auto target = [] (int index, float value)
        {
            return [index, value] (gj::Engine& e) { retarget (e, { { index, value } }); };
        };
        // clang-format on
        // clang-format off
        const std::vector<Change> changes = {
            { 0, [] (gj::Engine& e) { e.startNote (45, 0.8); } },
            { 16, target (gj::kCutoff, 0.35f) },                              // first sample of a chunk
            { 31, [] (gj::Engine& e) { e.startNote (52, 0.5); } },            // last sample of a chunk, legato
            { 32, target (gj::matrixIndex (gj::kSourceLfoA, gj::kTargetPitch), 0.2f) },
            { 49, [] (gj::Engine& e) { e.setTempo (97.0); } },                   // one sample into a chunk
            { 50, [] (gj::Engine& e) { e.setBend (1.5); } },
            { 95, [] (gj::Engine& e) { e.setModWheel (0.7); } },
            { 111, target (gj::kLfoB, 0.3f) },                                // last sample of a chunk
            { 4000, [] (gj::Engine& e) { e.setTempo (140.0); } },
            { 24000, target (gj::kCutoff, 0.8f) },                            // after a long rest
            { 24001, [] (gj::Engine& e) { e.startNote (60, 1.0); } },
            { 30000, [] (gj::Engine& e) { e.releaseNote(); } },
            { 30015, target (gj::kEchoTime, 0.1f) },
        };
        // clang-format on
        constexpr int kLength = 36000;

        gj::Engine runs;
        runs.prepare (48000.0, busySound());
        runs.setCopy (path);
        gj::Engine single = runs;
        auto smoothed = runs.state().smooth; // the smoothing written out: every value every sample
        const auto k = static_cast<float> (1.0 / (48000.0 * 0.008));

        std::vector<gj::Stereo> out (kLength);
        int differs = 0, smoothingDiffers = 0;
        size_t next = 0;
        for (int j = 0; j < kLength;)
        {
            for (; next < changes.size() && changes[next].at == j; ++next)
            {
                changes[next].apply (runs);
                changes[next].apply (single);
            }
            const int until = next < changes.size() ? changes[next].at : kLength;
            runs.render (out.data() + j, until - j);
            for (; j < until; ++j)
            {
                const auto sample = single.render();
                differs += sample.left != out[static_cast<size_t> (j)].left || sample.right != out[static_cast<size_t> (j)].right;
                for (size_t i = 0; i < smoothed.size(); ++i)
                    smoothed[i] = (runs.targets()[i] - smoothed[i]) * k + smoothed[i];
            }
            smoothingDiffers += runs.state().smooth != smoothed;
        }
        EXPECT_EQ (differs, 0);
        EXPECT_EQ (smoothingDiffers, 0);
        expectSameState (runs, single);
    }
}

TEST (FastPath, RunsShorterThanTheLanesWhileTheSmoothingMovesGiveTheSamplesOneAtATime)
{
    // A run of a few samples whose constants are each their own fills fewer lanes than the output
    // stage takes side by side, and the chunk has no constants past its end; from a new engine,
    // whose chunks hold none yet, runs of one to seven samples while a target glides.
    for (const auto path : paths())
    {
        SCOPED_TRACE (nameOf (path));
        gj::Engine runs;
        runs.prepare (48000.0, busySound());
        runs.setCopy (path);
        runs.startNote (45, 0.8);
        gj::Engine single = runs;
        retarget (runs, { { gj::kCutoff, 0.2f }, { gj::kLevel, 0.5f } });
        retarget (single, { { gj::kCutoff, 0.2f }, { gj::kLevel, 0.5f } });
        gj::Stereo out[7];
        int differs = 0;
        for (int j = 0; j < 200; ++j)
        {
            const int run = 1 + j % 7;
            runs.render (out, run);
            for (int i = 0; i < run; ++i)
                differs += out[i] != single.render();
        }
        EXPECT_EQ (differs, 0);
        expectSameState (runs, single);
    }
}

TEST (FastPath, EachParameterGlidingGivesTheSamplesOneAtATime)
{
    // While the smoothing moves, each sample of a run redoes only the constants that depend on the
    // values that moved since the sample before; a run of one sample works them all out. Each of
    // the 96 parameters in turn glides to a new value (with a legato note, so that glide and
    // attack are heard, and after the key's release), in one run against one sample a call.
    for (const auto path : paths())
    {
        SCOPED_TRACE (nameOf (path));
        for (const bool released : { false, true })
        {
            gj::Engine warm;
            warm.prepare (48000.0, busySound());
            warm.setCopy (path);
            warm.startNote (45, 0.8);
            std::vector<gj::Stereo> out (1024);
            warm.render (out.data(), 300);
            int differs = 0, silent = 0;
            for (int i = 0; i < gj::kNumParams; ++i)
            {
                gj::Engine runs = warm;
                if (released)
                    runs.releaseNote();
                else
                    runs.startNote (52, 0.6);
                gj::Engine single = runs;
                const float now = runs.targets()[static_cast<size_t> (i)];
                const float next = i < gj::kMatrix ? std::fmod (now + 0.37f, 1.0f) : (now == 0.0f ? 0.6f : -now);
                retarget (runs, { { i, next } });
                retarget (single, { { i, next } });
                runs.render (out.data(), static_cast<int> (out.size()));
                int differsHere = 0;
                for (const auto& sample : out)
                {
                    const auto expected = single.render();
                    differsHere += sample.left != expected.left || sample.right != expected.right;
                }
                EXPECT_EQ (differsHere, 0) << "parameter " << i << (released ? ", released" : ", held");
                differs += differsHere;
                silent += out.back().left == 0.0f;
            }
            EXPECT_EQ (differs, 0);
            EXPECT_EQ (silent, 0) << "every case ends sounding";
        }
    }
}

TEST (FastPath, StretchesRenderedAheadAndTakenBackGiveTheSamplesOneAtATime)
{
    // Rendered one sample a call through renderAhead(), the engine works stretches ahead and
    // keeps what is not asked for yet; a change from outside takes the rest back. Each change
    // below comes when a given number of samples is kept: right after a stretch's first sample,
    // before its last, in its middle. Then a target moves at every sample for a while (nothing
    // worked ahead is worth keeping there), and at the end stretches are kept again. Output and
    // state equal those of plain one-sample renders.
    for (const auto path : paths())
    {
        SCOPED_TRACE (nameOf (path));
        constexpr int kFirst = gj::Engine::Ahead::kStretch - 1, kLast = 1, kMiddle = gj::Engine::Ahead::kStretch / 2;
        gj::NoteList notesAhead, notesSingle;
        struct Change
        {
            int whenKept;
            std::function<void (gj::Engine&, gj::NoteList&)> apply;
        };
        // clang-format off
        const auto midi = [] (std::uint8_t status, std::uint8_t first, std::uint8_t second)
        {
            return [=] (gj::Engine& e, gj::NoteList& n) { n.apply (e, { status, first, second }); };
        };
        const auto target = [] (int index, float value)
        {
            return [=] (gj::Engine& e, gj::NoteList&) { retarget (e, { { index, value } }); };
        };
        const std::vector<Change> changes = {
            { kFirst, midi (0x90, 45, 100) },
            { kLast, target (gj::kCutoff, 0.35f) },
            { kFirst, [] (gj::Engine& e, gj::NoteList&) { e.setTempo (97.0); } },
            { kMiddle, midi (0xe0, 0, 100) },                          // pitch wheel
            { kLast, midi (0x90, 52, 60) },                            // legato
            { kFirst, midi (0xb0, 1, 90) },                            // mod wheel
            { kMiddle, target (gj::matrixIndex (gj::kSourceLfoB, gj::kTargetPitch), 0.2f) },
            { kLast, midi (0x80, 52, 0) },                             // back to the held note
            { kFirst, target (gj::kEchoTime, 0.1f) },
            { kMiddle, midi (0x80, 45, 0) },                           // released
            { kLast, midi (0x90, 60, 127) },
        };
        // clang-format on

        gj::Engine ahead;
        ahead.prepare (48000.0, busySound());
        ahead.setCopy (path);
        gj::Engine single = ahead;

        constexpr int kLength = 40000, kAutomationFrom = 20000, kAutomationTo = 20300;
        size_t next = 0;
        int differs = 0, keeping = 0;
        for (int j = 0; j < kLength; ++j)
        {
            if (next < changes.size() && ahead.kept() == changes[next].whenKept)
            {
                changes[next].apply (ahead, notesAhead);
                changes[next].apply (single, notesSingle);
                EXPECT_EQ (ahead.kept(), 0) << "change " << next;
                ++next;
            }
            if (j >= kAutomationFrom && j < kAutomationTo)
            {
                const auto cutoff = 0.3f + 0.001f * static_cast<float> (j - kAutomationFrom);
                retarget (ahead, { { gj::kCutoff, cutoff } });
                retarget (single, { { gj::kCutoff, cutoff } });
            }
            gj::Stereo sample;
            ahead.renderAhead (&sample, 1);
            const auto expected = single.render();
            differs += sample.left != expected.left || sample.right != expected.right;
            keeping += ahead.kept() > 0;
        }
        EXPECT_EQ (next, changes.size()) << "every change found its moment";
        EXPECT_EQ (differs, 0);
        EXPECT_GT (keeping, kLength / 4) << "samples come from stretches worked ahead";

        expectSameState (ahead, single); // what is kept is taken back first
        EXPECT_EQ (ahead.kept(), 0);
    }
}

TEST (FastPath, AStretchInWhichTheSmoothingComesToRestIsTakenBackWhole)
{
    // Where the smoothing comes to rest inside a kept stretch, the end of the stretch rests while
    // its start still glides: a take-back must glide again from there. A small step of CUTOFF
    // rests within a few hundred samples; right after it has (seen from an engine rendering one
    // sample a call), a note comes while the stretch around that moment is kept.
    for (const auto path : paths())
    {
        SCOPED_TRACE (nameOf (path));
        for (const float step : { 0.002f, 0.003f })
        {
            gj::Engine ahead;
            ahead.prepare (48000.0, busySound());
            ahead.setCopy (path);
            ahead.startNote (45, 0.8);
            gj::Engine single = ahead;
            retarget (ahead, { { gj::kCutoff, busySound()[gj::kCutoff] + step } });
            retarget (single, { { gj::kCutoff, busySound()[gj::kCutoff] + step } });
            int differs = 0;
            bool struck = false;
            for (int j = 0; j < 4000; ++j)
            {
                const auto before = single.state().smooth;
                gj::Stereo sample;
                ahead.renderAhead (&sample, 1);
                const auto expected = single.render();
                differs += sample != expected;
                if (! struck && single.state().smooth == before && ahead.kept() > 0)
                {
                    struck = true;
                    ahead.startNote (52, 0.6);
                    single.startNote (52, 0.6);
                }
            }
            EXPECT_TRUE (struck) << step;
            EXPECT_EQ (differs, 0) << step;
            expectSameState (ahead, single);
        }
    }
}

TEST (FastPath, EchoTapsCloseToTheirWritesGiveTheSamplesOneAtATime)
{
    // The output stage reads all echo taps of a chunk before writing its frames, unless a tap of
    // the chunk reaches one of those frames: at low rates the shortest delay is only a few samples
    // long. Rates on both sides of that, with the echo time gliding across it, in runs of a chunk
    // against one sample at a time.
    for (const auto path : paths())
    {
        SCOPED_TRACE (nameOf (path));
        for (const double rate : { 100.0, 150.0, 450.0, 640.0, 1000.0 })
        {
            auto sound = busySound();
            sound[gj::kEchoTime] = 0.0f;
            sound[gj::kEchoMix] = 0.7f;
            sound[gj::kEchoFb] = 0.9f;
            sound[gj::kWidth] = 1.0f;
            gj::Engine runs;
            runs.prepare (rate, sound);
            runs.setCopy (path);
            runs.startNote (45, 0.9);
            gj::Engine single = runs;

            const int length = static_cast<int> (6.0 * rate);
            std::vector<gj::Stereo> out (16);
            int differs = 0, loud = 0;
            for (int j = 0; j < length; j += 16)
            {
                if (j % static_cast<int> (1.0 * rate) < 16)
                {
                    // The echo time steps up, then back to the shortest.
                    const float time = j < length / 2 ? 0.01f * static_cast<float> (j / static_cast<int> (1.0 * rate)) : 0.0f;
                    retarget (runs, { { gj::kEchoTime, time } });
                    retarget (single, { { gj::kEchoTime, time } });
                }
                runs.render (out.data(), 16);
                for (const auto& expected : out)
                {
                    const auto sample = single.render();
                    differs += sample.left != expected.left || sample.right != expected.right;
                    loud += std::abs (sample.left) > 0.01f;
                }
            }
            EXPECT_EQ (differs, 0) << rate;
            EXPECT_GT (loud, length / 4) << rate;
            expectSameState (runs, single);
        }
    }
}

TEST (FastPath, EveryBlockSizeGivesTheSameOutputThroughTheProcessor)
{
    // Notes on the first and the last sample of a block and on chunk edges, automation and a
    // tempo change between blocks: the host's block size changes nothing.
    for (const auto path : paths())
    {
        SCOPED_TRACE (nameOf (path));
        struct Note
        {
            int at, note, velocity; // velocity 0: note-off
        };
        // clang-format off
        const Note notes[] = { { 0, 45, 100 }, { 15, 52, 90 }, { 16, 45, 0 }, { 511, 57, 70 }, { 512, 52, 0 },
                               { 1023, 60, 120 }, { 1500, 57, 0 }, { 3000, 60, 0 } };
        // clang-format on
        constexpr int kLength = 4096;
        std::vector<float> reference;
        for (const int blockSize : { 512, 1, 37 })
        {
            Reactor reactor;
            testing_support::FixedPlayHead head;
            head.bpm = 120.0;
            reactor.setPlayHead (&head);
            const auto sound = busySound();
            for (int i = 0; i < gj::kNumParams; ++i)
                *reactor.params[static_cast<size_t> (i)] = sound[static_cast<size_t> (i)];
            reactor.prepareToPlay (48000.0, blockSize);
            ReactorInternals::engine (reactor).setCopy (path);
            std::vector<float> out;
            for (int start = 0, length = 0; start < kLength; start += length)
            {
                // Automation at sample 1024 and a new tempo at 2048, where the host cuts a block short.
                if (start == 1024)
                    testing_support::setParameter (reactor, gj::kCutoff, 0.4f);
                if (start == 2048)
                    head.bpm = 77.0;
                length = std::min (blockSize, (start < 1024 ? 1024 : (start < 2048 ? 2048 : kLength)) - start);
                juce::MidiBuffer midi;
                for (const auto& n : notes)
                    if (n.at >= start && n.at < start + length)
                        midi.addEvent (n.velocity > 0 ? juce::MidiMessage::noteOn (1, n.note, static_cast<juce::uint8> (n.velocity))
                                                      : juce::MidiMessage::noteOff (1, n.note),
                                       n.at - start);
                const auto block = testing_support::renderBlock (reactor, length, midi);
                for (int i = 0; i < length; ++i)
                {
                    out.push_back (block.left[static_cast<size_t> (i)]);
                    out.push_back (block.right[static_cast<size_t> (i)]);
                }
            }
            if (reference.empty())
                reference = out;
            int differs = 0;
            for (size_t i = 0; i < out.size(); ++i)
                differs += out[i] != reference[i];
            EXPECT_EQ (differs, 0) << "block size " << blockSize;
        }
    }
}

TEST (FastPath, TheWidePathsGiveTheBaselineResultsBitForBit)
{
    // The wide copies compute their table functions four ticks at a time with the same operations,
    // none fused: every output sample and every state member must come out the same.
    const auto available = paths();
    if (available.size() < 2)
        GTEST_SKIP() << "no wide path on this build or processor";
    for (const auto path : available)
    {
        if (path == gj::kBaselineCopy)
            continue;
        SCOPED_TRACE (nameOf (path));
        for (const double rate : { 44100.0, 48000.0, 96000.0 })
        {
            for (const auto& sound : { gj::defaults(), busySound() })
            {
                gj::Engine baseline;
                baseline.prepare (rate, sound);
                baseline.setCopy (gj::kBaselineCopy);
                gj::Engine wide = baseline;
                wide.setCopy (path);
                std::vector<gj::Stereo> a (1000), b (1000);
                int differs = 0;
                for (int block = 0; block < static_cast<int> (2.0 * rate) / 1000; ++block)
                {
                    if (block % 20 == 0)
                        for (auto* e : { &baseline, &wide })
                            e->startNote (36 + block % 50, 0.2 + 0.01 * (block % 70));
                    if (block % 20 == 15)
                        for (auto* e : { &baseline, &wide })
                            e->releaseNote();
                    baseline.render (a.data(), 1000);
                    wide.render (b.data(), 1000);
                    for (size_t i = 0; i < a.size(); ++i)
                        differs += a[i].left != b[i].left || a[i].right != b[i].right;
                }
                EXPECT_EQ (differs, 0) << rate;
                expectSameState (baseline, wide);
                EXPECT_EQ (baseline.tick(), wide.tick()) << rate;
            }
        }
    }
}

TEST (FastPath, TheFilterLoopRunAfterTheWorkAheadGivesTheInterleavedResultsBitForBit)
{
    // The loop through drive and filter runs half a tick at a time between the steps of the work
    // on the next chunk, or, switched off, after it: every output sample and every state member
    // must come out the same, whatever the weights that spread it.
    for (const auto path : paths())
    {
        SCOPED_TRACE (nameOf (path));
        for (const bool released : { false, true })
        {
            gj::Engine interleaved;
            interleaved.prepare (44100.0, busySound());
            interleaved.setCopy (path);
            interleaved.setInterleaved (true);
            gj::Engine after = interleaved;
            after.setInterleaved (false);
            std::vector<gj::Stereo> a (700), b (700);
            int differs = 0;
            for (int block = 0; block < 60; ++block)
            {
                if (block % 15 == 0)
                    for (auto* e : { &interleaved, &after })
                        e->startNote (38 + block, 0.7);
                if (released && block % 15 == 9)
                    for (auto* e : { &interleaved, &after })
                        e->releaseNote();
                if (block == 30)
                    for (auto* e : { &interleaved, &after })
                        retarget (*e, { { gj::kCutoff, 0.4f }, { gj::kLevel, 0.6f } }); // constants that glide
                // Runs of many chunks, of one, and of a few samples.
                const int run = block % 3 == 0 ? 700 : (block % 3 == 1 ? 1 : 37);
                interleaved.render (a.data(), run);
                after.render (b.data(), run);
                for (int i = 0; i < run; ++i)
                    differs += a[static_cast<size_t> (i)] != b[static_cast<size_t> (i)];
            }
            EXPECT_EQ (differs, 0);
            expectSameState (interleaved, after);
        }
    }
}
