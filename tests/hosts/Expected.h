/*
 * Answers by parameter index what name, default and range a host should report. Indices 0 to 31
 * are panel controls read straight from tables; 32 to 95 are the cells of an 8 by 8 matrix,
 * sources as rows and targets as columns. No function checks its index.
 */
#pragma once

// What a host must see of the plug-in, written out here independently of the instrument's own
// tables, for the tests that load the built bundles.
#include <juce_core/juce_core.h>

namespace host_expect
{
constexpr const char* kUri = "https://tolvbit.audio/plugins/kvarn";
constexpr int kNumParams = 96;
constexpr int kMatrix = 32;

// clang-format off
inline const char* const kPanelNames[32] = {
    "FORM A", "FORM B", "INTERVALL", "FIN", "BALANS", "SUB", "BRUS", "GLID",
    "FM", "RING", "VIK", "DRIV", "FILTER", "RES", "LP / BP", "RETUR",
    "ATTACK", "DECAY", u8"HÅLL", u8"SLÄPP", "ANSLAG", "PULS", "LFO A", "LFO B",
    "DRIFT", "EKO TID", "EKO FB", "EKO MIX", "BREDD", u8"NIVÅ", "X", "Y" };
inline const char* const kSources[8] = { "LFO A", "LFO B", "S & H", "ENV", "VEL", "MOD", "X", "Y" };
inline const char* const kTargets[8] = { "TON", "FORM", "FM", "VIK", "FILT", "RES", "RET", "PAN" };
inline const float kPanelDefaults[32] = {
    0.46f, 0.21f, 0.5f, 0.56f, 0.32f, 0.28f, 0.03f, 0.18f,
    0.13f, 0.04f, 0.12f, 0.27f, 0.39f, 0.45f, 0.08f, 0.23f,
    0.02f, 0.37f, 0.45f, 0.31f, 0.31f, 0.51f, 0.36f, 0.48f,
    0.21f, 0.42f, 0.46f, 0.24f, 0.68f, 0.55f, 0.5f, 0.5f };

inline juce::String expectedName (int i)
{
    // Some panel names hold non-ASCII letters, so the bytes must be read as UTF-8.
    if (i < kMatrix)
        return juce::String::fromUTF8 (kPanelNames[i]);
    // Index 60 gives source 28 / 8 = 3 and target 60 % 8 = 4, "ENV > FILT"; the target needs no
    // offset because 32 is a multiple of 8.
    return juce::String (kSources[(i - kMatrix) / 8]) + " > " + kTargets[i % 8];
}
// clang-format on

inline float expectedDefault (int i)
{
    if (i < kMatrix)
        return kPanelDefaults[i];
    // Matrix cells not listed here start at 0, the middle of their range.
    switch (i)
    {
        case 33: return 0.22f;
        case 47: return 0.35f;
        case 60: return 0.63f;
        case 67: return 0.18f;
        case 74: return 0.56f;
        case 84: return 0.56f;
        case 94: return 0.68f;
        default: return 0.0f;
    }
}

inline float rangeStart (int i) { return i < kMatrix ? 0.0f : -1.0f; }
// Matrix value -0.4 becomes 0.6 / 2 = 0.3, and toReal turns it back; neither clamps.
inline float toNormalised (int i, float real) { return (real - rangeStart (i)) / (1.0f - rangeStart (i)); }
inline float toReal (int i, float normalised) { return rangeStart (i) + normalised * (1.0f - rangeStart (i)); }
} // namespace host_expect
