/*
 * Presses MUTATE with a seeded random source and measures how far the result strays from the sound
 * it started from. The fixture's press puts a block of values back, seeds the source, clicks the
 * button and returns the new block; Variation then sums up the difference between the two blocks.
 * The tests hold those figures against the limits for a gentle press and for a bolder one with
 * Shift, over many seeds. Every press has to begin from a restored block, or it would vary the
 * previous variation instead.
 */
#include "InteractionHost.h"
#include "TestSupport.h"

#include <cmath>

namespace
{
const juce::Point<int> kMutate { 835, 35 };
const juce::ModifierKeys kShift (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);

bool isPitch (size_t index)
{
    // Takes matrix cells only: below kMatrix the unsigned subtraction would wrap. The cells lie
    // source by source, kNumTargets to a row, so the remainder is the target.
    return (index - gj::kMatrix) % gj::kNumTargets == gj::kTargetPitch;
}

// Compares a variation with the sound it came from.
struct Variation
{
    // Both knob figures leave out the interval, which a bold press may move by an octave, 12 / 48
    // = 0.25, more than the 0.2 allowed to the other knobs.
    float largestKnobMove = 0.0f;
    float knobMoves = 0.0f;         // sum of the knobs' moves
    float largestDepthRatio = 0.0f; // largest |new / old - 1| of a depth that stayed connected
    int rewired = 0;                // cells that connected or disconnected
    int newPitch = 0;               // new connections to PITCH
    int signTurned = 0;             // depths that changed sign
    int changed = 0;
    bool intervalMoved = false;

    Variation (const gj::ParamValues& before, const gj::ParamValues& after)
    {
        for (size_t i = 0; i < before.size(); ++i)
        {
            const float a = before[i], b = after[i];
            // Compared exactly, since this count has to match the number of gestures the host saw.
            changed += a != b ? 1 : 0;
            if (i < gj::kMatrix)
            {
                if (i == gj::kInterval)
                    intervalMoved = a != b;
                else
                {
                    largestKnobMove = std::max (largestKnobMove, std::abs (b - a));
                    knobMoves += std::abs (b - a);
                }
            }
            else if ((a == 0.0f) != (b == 0.0f))
            {
                // A depth of 0 is no connection, so a cell with 0 on just one side was rewired.
                // Taking these out first also keeps a zero from becoming the divisor below.
                ++rewired;
                newPitch += a == 0.0f && isPitch (i) ? 1 : 0;
            }
            else if (a != 0.0f)
            {
                signTurned += (a > 0.0f) != (b > 0.0f) ? 1 : 0;
                // The sign divides out: -0.5 to -0.65 gives 1.3 - 1 = 0.3, just as 0.5 to 0.65
                // does.
                largestDepthRatio = std::max (largestDepthRatio, std::abs (b / a - 1.0f));
            }
        }
    }
};

class MutateTest : public PanelTest
{
protected:
    gj::ParamValues values() const
    {
        return testing_support::parameterValues (reactor);
    }

    void restore (const gj::ParamValues& block)
    {
        for (int i = 0; i < gj::kNumParams; ++i)
            preset (i, block[static_cast<size_t> (i)]);
    }

    // One press on MUTATE with the random source at `seed`, from `start`; returns the result.
    gj::ParamValues press (const gj::ParamValues& start, juce::int64 seed, bool bold)
    {
        restore (start);
        panel->inside().mutation.setSeed (seed);
        // Qualified because this class's own press hides the fixture's.
        PanelTest::press (kMutate, bold ? kShift : juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
        return values();
    }
};
} // namespace

TEST_F (MutateTest, APressVariesOnlyParameterValuesEachInAGestureOfItsOwn)
{
    reactor.loadSound (4);
    host.changes.clear(); // the sound chosen, announced
    const auto start = values();
    // Puts the hover on control 13, where each press on MUTATE must leave it.
    panel->mouseMove (event (centre (13), centre (13), {}, false));

    for (const bool bold : { false, true })
        for (juce::int64 seed = 1; seed <= 20; ++seed)
        {
            const auto after = press (start, seed, bold);
            EXPECT_EQ (reactor.currentSound.load(), 4);
            EXPECT_EQ (panel->inside().hover, 13);
            EXPECT_EQ (panel->inside().active, -1);
            EXPECT_TRUE (host.changes.empty());

            // Gestures: one begin, set, end per changed parameter, in index order.
            const auto begun = host.begun();
            // Must hold before the loop indexes three events for each gesture. The strictly rising
            // indices checked there also rule out a parameter that is changed twice in one press.
            ASSERT_EQ (host.events.size(), 3 * begun.size());
            for (size_t k = 0; k < begun.size(); ++k)
            {
                EXPECT_EQ (host.events[3 * k + 1].kind, Host::kSet);
                EXPECT_EQ (host.events[3 * k + 1].index, begun[k]);
                EXPECT_EQ (host.events[3 * k + 2].kind, Host::kEnd);
                EXPECT_EQ (host.events[3 * k + 2].index, begun[k]);
                if (k > 0)
                {
                    EXPECT_LT (begun[k - 1], begun[k]);
                }
            }

            const Variation v (start, after);
            EXPECT_EQ (static_cast<int> (begun.size()), v.changed);
            EXPECT_GE (v.changed, 20) << "a variation, not a nudge";
            for (const int untouched : { gj::kLevel, gj::kX, gj::kY })
                EXPECT_EQ (after[static_cast<size_t> (untouched)], start[static_cast<size_t> (untouched)]);
            for (int i = 0; i < gj::kNumParams; ++i)
            {
                EXPECT_GE (after[static_cast<size_t> (i)], gj::rangeStart (i));
                EXPECT_LE (after[static_cast<size_t> (i)], 1.0f);
            }
            // The small margins allow for float rounding: a knob moved by the full 0.08 can come
            // out a hair further after the subtraction. The ratio gets the wider margin, as it
            // also goes through a division.
            EXPECT_LE (v.largestKnobMove, (bold ? 0.2f : 0.08f) + 1.0e-6f);
            EXPECT_LE (v.largestDepthRatio, (bold ? 0.7f : 0.3f) + 1.0e-5f);
            EXPECT_EQ (v.signTurned, 0);
            EXPECT_LE (v.rewired, 1);
            EXPECT_EQ (v.newPitch, 0);
            if (! bold)
            {
                EXPECT_FALSE (v.intervalMoved);
            }
        }
}

TEST_F (MutateTest, TheSameSeedGivesTheSameVariation)
{
    const auto start = values();
    const auto first = press (start, 42, false);
    EXPECT_EQ (press (start, 42, false), first);
    EXPECT_NE (press (start, 43, false), first);
    EXPECT_NE (press (start, 42, true), first);

    // Shift at the press is the bold variation.
    const auto bold = press (start, 42, true);
    // Repeats the bold press without the mouse, from the same block and seed, so equal results
    // show that Shift does no more than choose the bold flag.
    restore (start);
    panel->inside().mutation.setSeed (42);
    panel->mutate (true);
    EXPECT_EQ (values(), bold);
}

TEST_F (MutateTest, ShiftMakesABolderVariationAndRewiringComesNowAndThen)
{
    reactor.loadSound (2);
    const auto start = values();
    float gentleMoves = 0.0f, boldMoves = 0.0f;
    int gentleRewired = 0, boldRewired = 0, intervalJumps = 0;
    for (juce::int64 seed = 100; seed < 160; ++seed)
    {
        // Both presses for a seed start from the same block, so the sums differ only through
        // Shift.
        const Variation gentle (start, press (start, seed, false));
        gentleMoves += gentle.knobMoves;
        gentleRewired += gentle.rewired;

        const auto after = press (start, seed, true);
        const Variation bold (start, after);
        boldMoves += bold.knobMoves;
        boldRewired += bold.rewired;
        if (bold.intervalMoved)
        {
            // By a fifth or an octave, onto a whole semitone.
            ++intervalJumps;
            // The interval's 0 to 1 spans 48 semitones. The landing point is whole but the start
            // need not be: from 24.3 up a fifth to 31 is 6.7 steps, which rounds to 7.
            const float steps = (after[gj::kInterval] - start[gj::kInterval]) * 48.0f;
            const float size = std::abs (std::round (steps));
            EXPECT_TRUE (size == 7.0f || size == 12.0f) << steps;
            EXPECT_NEAR (after[gj::kInterval] * 48.0f, std::round (after[gj::kInterval] * 48.0f), 1.0e-4f);
        }
    }
    EXPECT_GT (boldMoves, 2.0f * gentleMoves);
    EXPECT_GT (gentleRewired, 0);
    // A press rewires at most one cell, so fewer than 60 over 60 seeds means that some presses
    // rewired nothing.
    EXPECT_LT (gentleRewired, 60);
    EXPECT_GT (boldRewired, gentleRewired);
    EXPECT_GT (intervalJumps, 0);
    EXPECT_LT (intervalJumps, 60);
}

TEST_F (MutateTest, FaintDepthsNeverLoseTheirSign)
{
    // The faintest depths a host value can hold, one each way.
    auto start = values();
    reactor.params[40]->setValueNotifyingHost (std::nextafter (0.5f, 1.0f));
    reactor.params[41]->setValueNotifyingHost (std::nextafter (0.5f, 0.0f));
    // Read back from the parameter, so that start holds exactly what it kept of the host value and
    // the conversion does not count as a change.
    start[40] = reactor.params[40]->get();
    start[41] = reactor.params[41]->get();
    ASSERT_GT (start[40], 0.0f);
    ASSERT_LT (start[41], 0.0f);

    for (juce::int64 seed = 1; seed <= 40; ++seed)
    {
        const auto after = press (start, seed, true);
        const Variation v (start, after);
        EXPECT_EQ (v.signTurned, 0) << seed;
        if (after[40] == 0.0f || after[41] == 0.0f)
        {
            // Scaling alone must not shrink a depth to 0. As exactly one rewiring is accepted, a
            // press that zeroed both cells would fail too.
            EXPECT_EQ (v.rewired, 1) << "only a rewiring disconnects, seed " << seed;
        }
    }
}
