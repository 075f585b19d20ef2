/*
 * Builds the parameter blocks of the sixteen built-in sounds and their display names. Sounds are
 * kept as differences: patch copies the default block and writes the matching rows of kFactory
 * over it, while generated takes one such patch and recomputes part of it from the sound's number.
 * The entry point, sound, picks between the two by index, and presetName splits the numbers at the
 * same place, so the two must change together.
 */
#include "processor/Sounds.h"

#include "processor/Parameters.h"

namespace gj
{
// clang-format off
const char* const presets[8] = {
    "01   Nattpass", "02   Syrabad", "03   Magnetf\xc3\xa4lt", "04   Torrdocka",
    "05   Ljusb\xc3\xa5ge", "06   Djupstr\xc3\xb6m", "07   Kallstart", "08   Eftergl\xc3\xb6" "d",
};
// clang-format on
const char* const family = "K\xc3\xb6l";
const char* const colourName[8] = { "Gryning", "Rost", "Skymning", "Eld", "Is", "Glas", "Djup", "Gnista" };

namespace
{
// One value that a patch changes from the default. Patch 0 has no rows, so it is the default block
// itself.
struct Setting
{
    int patch, index;
    float value;
};

// What factory patches 1..7 write over the default block.
// clang-format off
constexpr Setting kFactory[] = {
    // 02   Syrabad
    { 1, kShapeA, 0.5f }, { 1, kBalance, 0.08f }, { 1, kRes, 0.88f }, { 1, kFeedback, 0.44f },
    { 1, kSustain, 0.23f }, { 1, kEnvTime, 0.21f }, { 1, matrixIndex (kSourceHold, kTargetCut), 0.19f },
    { 1, matrixIndex (kSourceEnv, kTargetCut), 0.95f },
    // 03   Magnetfält
    { 2, kShapeA, 0.0f }, { 2, kShapeB, 0.0f }, { 2, kInterval, 0.75f }, { 2, kFm, 0.48f },
    { 2, kRing, 0.45f }, { 2, kCutoff, 0.62f }, { 2, kSustain, 0.08f }, { 2, kEchoMix, 0.37f },
    { 2, matrixIndex (kSourceLfoA, kTargetFm), 0.16f }, { 2, matrixIndex (kSourceEnv, kTargetFm), 0.56f },
    // 04   Torrdocka
    { 3, kNoise, 0.49f }, { 3, kRes, 0.72f }, { 3, kLpBp, 0.83f }, { 3, kDecay, 0.34f },
    { 3, kSustain, 0.0f }, { 3, kRelease, 0.23f }, { 3, kEnvTime, 0.13f }, { 3, kLevel, 0.95f },
    { 3, matrixIndex (kSourceHold, kTargetCut), 0.36f }, { 3, matrixIndex (kSourceEnv, kTargetPitch), 0.91f },
    // 05   Ljusbåge
    { 4, kInterval, 0.64583f }, { 4, kRing, 0.62f }, { 4, kFold, 0.68f }, { 4, kCutoff, 0.53f },
    { 4, kFeedback, 0.71f }, { 4, kLfoB, 0.79f }, { 4, kLevel, 0.53f },
    { 4, matrixIndex (kSourceLfoB, kTargetFb), 0.45f }, { 4, matrixIndex (kSourceHold, kTargetFm), 0.32f },
    // 06   Djupström
    { 5, kShapeA, 0.08f }, { 5, kInterval, 0.25f }, { 5, kBalance, 0.28f }, { 5, kSub, 0.65f },
    { 5, kCutoff, 0.29f }, { 5, kRes, 0.27f }, { 5, kSustain, 0.84f }, { 5, kEchoMix, 0.06f },
    { 5, kLevel, 0.43f }, { 5, matrixIndex (kSourceEnv, kTargetCut), 0.28f },
    // 07   Kallstart
    { 6, kShapeA, 0.91f }, { 6, kShapeB, 0.83f }, { 6, kInterval, 0.75f }, { 6, kDrive, 0.45f },
    { 6, kRes, 0.66f }, { 6, kSustain, 0.62f }, { 6, matrixIndex (kSourceLfoB, kTargetCut), 0.41f },
    { 6, matrixIndex (kSourceHold, kTargetShape), 0.44f },
    // 08   Efterglöd
    { 7, kCutoff, 0.43f }, { 7, kAttack, 0.49f }, { 7, kSustain, 0.85f }, { 7, kRelease, 0.83f },
    { 7, kDrift, 0.63f }, { 7, kEchoFb, 0.76f }, { 7, kEchoMix, 0.5f },
    { 7, matrixIndex (kSourceLfoA, kTargetCut), 0.33f }, { 7, matrixIndex (kSourceLfoB, kTargetFm), 0.35f },
    { 7, matrixIndex (kSourceEnv, kTargetCut), -0.23f },
};
// clang-format on

// The generated bank: sounds 8..15 are patch 5 with these values recomputed from the sound's
// number b = 0..7, through three quotients that sweep their own cycles.
constexpr int kBankBase = 5;
constexpr int kTranspose[8] = { 0, 7, -12, 12, 19, 24, -5, 2 };
constexpr float kLevelFactor = 0.41f;
constexpr float kBankLevelScale = 0.84f;

// The order is that of the sweeps array in generated, which these enumerators index.
enum Sweep
{
    kSweepU,
    kSweepV,
    kSweepQ
};

struct Line
{
    int index;
    double slope;
    Sweep sweep;
    double offset;
};

// Results are not clamped, so slope and offset must keep each value in its parameter's range over
// the whole sweep. SHAPE B goes from 0.9 at b = 0 to about 0.125 at b = 2, where its sweep is
// 14/15.
constexpr Line kBankLines[] = {
    { kShapeA, 0.21, kSweepU, 0.015 },
    { kShapeB, -0.83, kSweepV, 0.9 },
    { kFine, 0.24, kSweepQ, 0.48 },
    { kBalance, 0.14, kSweepQ, 0.05 },
    { kSub, 0.4, kSweepV, 0.47 },
    { kCutoff, 0.12, kSweepQ, 0.22 },
    { kRes, 0.46, kSweepU, 0.23 },
    { kDecay, 0.43, kSweepQ, 0.18 },
    { kEnvTime, 0.43, kSweepV, 0.14 },
    { kLfoA, 0.42, kSweepU, 0.15 },
    { kEchoTime, 0.55, kSweepQ, 0.12 },
    { matrixIndex (kSourceLfoA, kTargetShape), 0.26, kSweepQ, 0.08 },
    { matrixIndex (kSourceLfoB, kTargetPan), 0.35, kSweepV, 0.08 },
    { matrixIndex (kSourceEnv, kTargetCut), 0.24, kSweepV, 0.13 },
};

float& at (ParamValues& block, int index) { return block[static_cast<size_t> (index)]; }

// For b = 5 the quotients are 1/3, 3/15 and 1/3. The division b / 4 is an integer one, so the
// third quotient is 0 for the first four sounds and 1/3 for the others.
ParamValues generated (int b)
{
    // The quotients are single precision; each line is evaluated in double from them.
    const float sweeps[] = {
        static_cast<float> (b % 4) / 3.0f,
        static_cast<float> ((7 * b) % 16) / 15.0f,
        static_cast<float> (b / 4) / 3.0f,
    };

    // Of the values patch 5 sets itself, only its sustain of 0.84 outlasts the writes below;
    // whatever else they leave alone comes from the defaults.
    auto block = patch (kBankBase);
    for (const auto& line : kBankLines)
        at (block, line.index) = static_cast<float> (line.slope * static_cast<double> (sweeps[line.sweep]) + line.offset);

    at (block, kInterval) = intervalValue (kTranspose[b]);
    // The step runs from 2 to 7 over the first six sounds, then b = 6 and 7 take 2 and 3 again.
    at (block, kLfoB) = lfoBValue (b % 6 + 2);
    at (block, kEchoMix) = 0.0f;
    at (block, kLevel) = kLevelFactor * kBankLevelScale;
    return block;
}
} // namespace

ParamValues patch (int t)
{
    auto block = defaults();
    // Rows apply in table order, so the later one wins if a patch sets an index twice.
    for (const auto& setting : kFactory)
        if (setting.patch == t)
            at (block, setting.index) = setting.value;
    return block;
}

ParamValues sound (int i)
{
    // The check keeps b within 0..7, the bounds of kTranspose. An index such as -1 or 16 falls
    // through to patch, where it matches no row.
    if (i >= 8 && i < 16)
        return generated (i - 8);
    return patch (i);
}
} // namespace gj

juce::String presetName (int i)
{
    if (i >= 0 && i < 8)
        return juce::String::fromUTF8 (gj::presets[i]);
    if (i >= 8 && i < 16)
        return juce::String (i + 1).paddedLeft ('0', 3) + "   " + juce::String::fromUTF8 (gj::family)
             + " / " + juce::String::fromUTF8 (gj::colourName[i - 8]);
    return {};
}
