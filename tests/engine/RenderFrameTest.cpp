#include "engine/Engine.h"
#include "processor/Parameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// An engine at 48 kHz whose voice stays silent (no note), with the given parameter overrides.
gj::Engine preparedEngine (std::initializer_list<std::pair<int, float>> values, double rate = 48000.0)
{
    auto block = gj::defaults();
    for (const auto& [index, value] : values)
        block[static_cast<size_t> (index)] = value;
    gj::Engine engine;
    engine.prepare (rate, block);
    return engine;
}

// The first output sample index at which the left (or right) channel is not exactly zero, with a
// unit impulse planted in the echo frame written just before rendering began.
int firstEchoSample (gj::Engine& engine, bool left, int limit)
{
    engine.adjust ([left] (gj::EngineState&, std::vector<gj::Stereo>& echo) { (left ? echo.back().left : echo.back().right) = 1.0f; });
    for (int n = 0; n < limit; ++n)
    {
        const auto out = engine.render();
        if ((left ? out.left : out.right) != 0.0f)
            return n;
    }
    return -1;
}
} // namespace

TEST (RenderFrame, ParameterSmoothingIsAnEightMillisecondOnePole)
{
    auto engine = preparedEngine ({ { gj::kCutoff, 0.0f } });
    auto targets = engine.targets();
    targets[gj::kCutoff] = 1.0f;
    engine.setTargets (targets);
    for (int n = 0; n < 384; ++n)
        engine.render();
    // Factor 1/384 at 48 kHz: after 384 samples the step has covered 1 - (1 - 1/384)^384.
    EXPECT_NEAR (engine.state().smooth[gj::kCutoff], 1.0 - std::pow (1.0 - 1.0 / 384.0, 384.0), 1e-5);
    EXPECT_NEAR (engine.state().smooth[gj::kCutoff], 0.6326, 1e-3);
}

TEST (RenderFrame, HalfBandDecimatorHasUnitGainAndSevenTicksOfDelay)
{
    double constant[15];
    std::fill (std::begin (constant), std::end (constant), 0.37);
    EXPECT_NEAR (gj::halfBand (constant), 0.37, 1e-12);

    // An impulse walking through the history: the largest output sits at tick 7 (3.5 samples),
    // and the response is symmetric about it.
    double response[15];
    for (int k = 0; k < 15; ++k)
    {
        double h[15] {};
        h[k] = 1.0;
        response[k] = gj::halfBand (h);
    }
    EXPECT_EQ (std::max_element (std::begin (response), std::end (response)) - std::begin (response), 7);
    for (int k = 0; k < 15; ++k)
        EXPECT_EQ (response[k], response[14 - k]) << k;
    EXPECT_EQ (response[1], 0.0);
    EXPECT_EQ (response[3], 0.0);
}

TEST (RenderFrame, EchoDelaysFollowTimeAndSpreadWithWidth)
{
    struct Case
    {
        float time, width;
    };
    const Case cases[] = { { 0.0f, 0.0f }, { 0.0f, 1.0f }, { 1.0f, 0.0f }, { 1.0f, 1.0f }, { 0.42f, 0.68f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "TIME " << c.time << " WIDTH " << c.width);
        const double base = 48000.0 * (0.035 + 0.91 * c.time);
        for (const bool left : { true, false })
        {
            // clang-format off
            auto engine = preparedEngine ({ { gj::kEchoTime, c.time }, { gj::kWidth, c.width }, { gj::kEchoFb, 0.0f },
                                            { gj::kEchoMix, 1.0f }, { gj::kLevel, 1.0f } });
            // clang-format on
            const double delay = base * (left ? 1.0 - 0.19 * c.width : 1.0 + 0.19 * c.width);
            // The planted frame is one sample old when rendering starts; interpolation reaches
            // it one sample before the delay is whole.
            const int first = firstEchoSample (engine, left, 60000);
            EXPECT_NEAR (first + 1, delay, 1.0) << (left ? "left" : "right");
        }
    }
}

TEST (RenderFrame, LongestDelayFitsTheTwoSecondLine)
{
    auto engine = preparedEngine ({ { gj::kEchoTime, 1.0f }, { gj::kWidth, 1.0f }, { gj::kEchoFb, 0.0f }, { gj::kEchoMix, 1.0f } });
    EXPECT_EQ (engine.echoLine().size(), 96000u);
    const int first = firstEchoSample (engine, false, 96000);
    EXPECT_NEAR (first + 1, 48000.0 * 1.12455, 1.0);
}

TEST (RenderFrame, LevelZeroIsExactSilenceAndNothingExceedsTheOutputBound)
{
    // A line full of the largest stored value, echo fully mixed: the loudest the stage can be.
    for (const float level : { 0.0f, 0.5f, 1.0f })
    {
        auto engine = preparedEngine ({ { gj::kLevel, level }, { gj::kEchoMix, 1.0f }, { gj::kEchoFb, 1.0f } });
        engine.adjust ([] (gj::EngineState&, std::vector<gj::Stereo>& echo) { std::fill (echo.begin(), echo.end(), gj::Stereo { 1.0f, -1.0f }); });
        for (int n = 0; n < 2000; ++n)
        {
            const auto out = engine.render();
            if (level == 0.0f)
            {
                ASSERT_EQ (out.left, 0.0f);
                ASSERT_EQ (out.right, 0.0f);
            }
            ASSERT_LE (std::abs (out.left), 0.92f);
            ASSERT_LE (std::abs (out.right), 0.92f);
        }
    }
}

TEST (RenderFrame, EchoWriteIsCrossedAndSaturated)
{
    // Feedback from the right tap lands in the left line and vice versa, through tanh.
    auto engine = preparedEngine ({ { gj::kEchoFb, 1.0f }, { gj::kEchoMix, 0.0f }, { gj::kWidth, 0.0f } });
    engine.adjust ([] (gj::EngineState&, std::vector<gj::Stereo>& echo) { std::fill (echo.begin(), echo.end(), gj::Stereo { 0.25f, -0.5f }); });
    engine.render();
    EXPECT_FLOAT_EQ (engine.echoLine()[0].left, static_cast<float> (std::tanh (0.94 * -0.5)));
    EXPECT_FLOAT_EQ (engine.echoLine()[0].right, static_cast<float> (std::tanh (0.94 * 0.25)));
    EXPECT_EQ (engine.state().echoPos, 1);
}

TEST (RenderFrame, EmptyEchoLineRendersSilence)
{
    gj::Engine engine;
    ASSERT_TRUE (engine.echoLine().empty());
    engine.startNote (60, 1.0);
    for (int n = 0; n < 64; ++n)
    {
        const auto out = engine.render();
        EXPECT_EQ (out.left, 0.0f);
        EXPECT_EQ (out.right, 0.0f);
    }
    EXPECT_EQ (engine.state().echoPos, 0);
}
