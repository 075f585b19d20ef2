/*
 * Checks the built-in sounds value by value, without loading any into a processor. A newly built
 * processor gives the baseline block; patches 1 to 7 are that block with some values replaced, and
 * sounds 8 to 15 are sound 5 with a listed set replaced. The tests lay hand-written tables over
 * those bases and compare whole blocks, so a value that changed without being in a table fails
 * too. The last test covers the display names.
 */
#include "processor/Sounds.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// Compares bytes, so 0.0f and -0.0f differ here although == calls them equal. The length comes
// from a alone, so b must hold at least as many values.
bool sameBits (const gj::ParamValues& a, const gj::ParamValues& b) { return std::memcmp (a.data(), b.data(), sizeof (float) * a.size()) == 0; }

// The baseline is read from a live processor's parameters, so the library is held to what a new
// instance really starts with.
gj::ParamValues freshProcessorValues()
{
    const Reactor reactor;
    return testing_support::parameterValues (reactor);
}

struct Change
{
    int index;
    // Replaces the baseline value outright; it is not an offset, so the -0.23f at index 60 of
    // patch 7 is the final value.
    float value;
};

struct FactoryRow
{
    int patch;
    // Holds just the differences from the new processor's block; an index left out must keep its
    // baseline value.
    std::vector<Change> changes;
};

TEST (SoundLibrary, SoundZeroAndEveryPatchOutsideOneToSevenIsTheNewProcessorsBlock)
{
    const auto fresh = freshProcessorValues();
    EXPECT_TRUE (sameBits (gj::sound (0), fresh));
    for (const int t : { -1, 0, 8, 15, 1000 })
        EXPECT_TRUE (sameBits (gj::patch (t), fresh)) << "patch " << t;
    // Sounds 8 to 15 are left out here because they form the generated bank; for patches the
    // fallback already applies at 8.
    for (const int i : { -1, 16, 99 })
        EXPECT_TRUE (sameBits (gj::sound (i), fresh)) << "sound " << i;
}

// The factory table written out again by raw index, so that a constant naming the wrong knob
// (kRes for kRelease) shows up as well as a mistyped value.
TEST (SoundLibrary, FactoryPatchesChangeExactlyTheirOwnValues)
{
    const std::vector<FactoryRow> table = {
        { 1, { { 0, 0.5f }, { 4, 0.08f }, { 13, 0.88f }, { 15, 0.44f }, { 18, 0.23f }, { 20, 0.21f }, { 52, 0.19f }, { 60, 0.95f } } },
        { 2, { { 0, 0.0f }, { 1, 0.0f }, { 2, 0.75f }, { 8, 0.48f }, { 9, 0.45f }, { 12, 0.62f }, { 18, 0.08f }, { 27, 0.37f }, { 34, 0.16f }, { 58, 0.56f } } },
        { 3, { { 6, 0.49f }, { 13, 0.72f }, { 14, 0.83f }, { 17, 0.34f }, { 18, 0.0f }, { 19, 0.23f }, { 20, 0.13f }, { 29, 0.95f }, { 52, 0.36f }, { 56, 0.91f } } },
        { 4, { { 2, 0.64583f }, { 9, 0.62f }, { 10, 0.68f }, { 12, 0.53f }, { 15, 0.71f }, { 23, 0.79f }, { 29, 0.53f }, { 46, 0.45f }, { 50, 0.32f } } },
        { 5, { { 0, 0.08f }, { 2, 0.25f }, { 4, 0.28f }, { 5, 0.65f }, { 12, 0.29f }, { 13, 0.27f }, { 18, 0.84f }, { 27, 0.06f }, { 29, 0.43f }, { 60, 0.28f } } },
        { 6, { { 0, 0.91f }, { 1, 0.83f }, { 2, 0.75f }, { 11, 0.45f }, { 13, 0.66f }, { 18, 0.62f }, { 44, 0.41f }, { 49, 0.44f } } },
        { 7, { { 12, 0.43f }, { 16, 0.49f }, { 18, 0.85f }, { 19, 0.83f }, { 24, 0.63f }, { 26, 0.76f }, { 27, 0.5f }, { 36, 0.33f }, { 42, 0.35f }, { 60, -0.23f } } },
    };

    const auto fresh = freshProcessorValues();
    for (const auto& row : table)
    {
        // A new copy for each row, so one patch's changes can't leak into the next. For patch 1,
        // index 4 becomes 0.08f while index 5, not in its row, stays at the baseline.
        auto expected = fresh;
        for (const auto& change : row.changes)
            expected[size_t (change.index)] = change.value;

        const auto patch = gj::patch (row.patch);
        for (size_t i = 0; i < patch.size(); ++i)
            EXPECT_EQ (patch[i], expected[i]) << "patch " << row.patch << ", parameter " << i;
        // Ties the two entry points together: for 1 to 7 a sound is its patch, bit for bit.
        EXPECT_TRUE (sameBits (gj::sound (row.patch), patch)) << "sound " << row.patch;
    }

    // The constant itself, not the nearby fraction 31/48.
    EXPECT_NE (gj::patch (4)[gj::kInterval], 31.0f / 48.0f);
}

// Expected values: the design's table of the generated bank, in shortest single-precision decimal
// form; each literal names exactly one float, so the comparison is exact.
TEST (SoundLibrary, GeneratedBankMatchesItsTableOfValuesAndKeepsTheRestOfPatchFive)
{
    struct Row
    {
        int index;
        // Column b belongs to sound 8 + b: in the kCutoff row 0.22f holds for sounds 8 to 11 and
        // 0.26f for 12 to 15.
        float values[8];
    };
    const Row table[] = {
        { gj::kShapeA, { 0.015f, 0.085f, 0.155f, 0.225f, 0.015f, 0.085f, 0.155f, 0.225f } },
        { gj::kShapeB, { 0.9f, 0.51266664f, 0.12533332f, 0.62333333f, 0.23599999f, 0.734f, 0.34666666f, 0.84466666f } },
        { gj::kInterval, { 0.5f, 0.6458333f, 0.25f, 0.75f, 0.8958333f, 1.0f, 0.39583334f, 0.5416667f } },
        { gj::kFine, { 0.48f, 0.48f, 0.48f, 0.48f, 0.56f, 0.56f, 0.56f, 0.56f } },
        { gj::kBalance, { 0.05f, 0.05f, 0.05f, 0.05f, 0.09666667f, 0.09666667f, 0.09666667f, 0.09666667f } },
        { gj::kSub, { 0.47f, 0.6566667f, 0.84333336f, 0.60333335f, 0.79f, 0.55f, 0.7366667f, 0.49666667f } },
        { gj::kCutoff, { 0.22f, 0.22f, 0.22f, 0.22f, 0.26f, 0.26f, 0.26f, 0.26f } },
        { gj::kRes, { 0.23f, 0.38333333f, 0.5366667f, 0.69f, 0.23f, 0.38333333f, 0.5366667f, 0.69f } },
        { gj::kDecay, { 0.18f, 0.18f, 0.18f, 0.18f, 0.32333332f, 0.32333332f, 0.32333332f, 0.32333332f } },
        { gj::kEnvTime, { 0.14f, 0.34066668f, 0.5413333f, 0.28333333f, 0.484f, 0.226f, 0.42666668f, 0.16866666f } },
        { gj::kLfoA, { 0.15f, 0.29f, 0.43f, 0.57f, 0.15f, 0.29f, 0.43f, 0.57f } },
        { gj::kLfoB, { 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f, 0.25f, 0.375f } },
        { gj::kEchoTime, { 0.12f, 0.12f, 0.12f, 0.12f, 0.30333334f, 0.30333334f, 0.30333334f, 0.30333334f } },
        { gj::kEchoMix, { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f } },
        { gj::kLevel, { 0.3444f, 0.3444f, 0.3444f, 0.3444f, 0.3444f, 0.3444f, 0.3444f, 0.3444f } },
        { 33, { 0.08f, 0.08f, 0.08f, 0.08f, 0.16666667f, 0.16666667f, 0.16666667f, 0.16666667f } },
        { 47, { 0.08f, 0.24333334f, 0.40666667f, 0.19666667f, 0.36f, 0.15f, 0.31333333f, 0.10333333f } },
        { 60, { 0.13f, 0.242f, 0.354f, 0.21000001f, 0.322f, 0.178f, 0.29f, 0.146f } },
    };

    const auto base = gj::sound (5);
    for (int b = 0; b < 8; ++b)
    {
        const auto sound = gj::sound (8 + b);
        std::vector<bool> listed (gj::kNumParams, false);
        for (const auto& row : table)
        {
            listed[size_t (row.index)] = true;
            EXPECT_EQ (sound[size_t (row.index)], row.values[b]) << "sound " << 8 + b << ", parameter " << row.index;
        }
        for (size_t i = 0; i < sound.size(); ++i)
        {
            if (! listed[i])
            {
                EXPECT_EQ (std::memcmp (&sound[i], &base[i], sizeof (float)), 0) << "sound " << 8 + b << ", parameter " << i;
            }
        }
    }
}

// The number in a name is the index plus one, with two digits in the first bank and three in the
// second: 7 gives 08, 8 gives 009. Just outside the banks, -1 and 16 give an empty name. The
// literal for index 7 is split before its d because d is a hex digit and would otherwise be read
// as part of the \xb6 escape.
TEST (SoundLibrary, PresetNamesOfBothBanks)
{
    // clang-format off
    const std::pair<int, const char*> table[] = {
        { 0, "01   Nattpass" },
        { 2, "03   Magnetf\xc3\xa4lt" },
        { 5, "06   Djupstr\xc3\xb6m" },
        { 7, "08   Eftergl\xc3\xb6" "d" },
        { 8, "009   K\xc3\xb6l / Gryning" },
        { 9, "010   K\xc3\xb6l / Rost" },
        { 12, "013   K\xc3\xb6l / Is" },
        { 15, "016   K\xc3\xb6l / Gnista" },
        { -1, "" },
        { 16, "" },
    };
    // clang-format on
    for (const auto& [index, name] : table)
        EXPECT_EQ (presetName (index), juce::String::fromUTF8 (name)) << index;
}
} // namespace
