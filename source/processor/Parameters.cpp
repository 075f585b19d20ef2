#include "processor/Parameters.h"

#include <cmath>

namespace gj
{
// clang-format off
const char* const namesEn[kNumKnobs] = {
    "SHAPE A", "SHAPE B", "INTERVAL", "FINE",
    "BALANCE", "SUB", "NOISE", "GLIDE",
    "FM", "RING", "FOLD", "DRIVE",
    "CUTOFF", "RES", "LP / BP", "FEEDBACK",
    "ATTACK", "DECAY", "SUSTAIN", "RELEASE",
    "ENV TIME", "PULSE", "LFO A", "LFO B",
    "DRIFT", "TIME", "ECHO FB", "ECHO MIX",
    "WIDTH", "LEVEL", "X", "Y",
};
// clang-format on

// clang-format off
const char* const names[kNumKnobs] = {
    "FORM A", "FORM B", "INTERVALL", "FIN",
    "BALANS", "SUB", "BRUS", "GLID",
    "FM", "RING", "VIK", "DRIV",
    "FILTER", "RES", "LP / BP", "RETUR",
    "ATTACK", "DECAY", "H\xc3\x85LL", "SL\xc3\x84PP",
    "ANSLAG", "PULS", "LFO A", "LFO B",
    "DRIFT", "EKO TID", "EKO FB", "EKO MIX",
    "BREDD", "NIV\xc3\x85", "X", "Y",
};
// clang-format on

const char* const sources[kNumSources] = { "LFO A", "LFO B", "S & H", "ENV", "VEL", "MOD", "X", "Y" };
const char* const targetsEn[kNumTargets] = { "PITCH", "SHAPE", "FM", "FOLD", "CUT", "RES", "FB", "PAN" };
const char* const targets[kNumTargets] = { "TON", "FORM", "FM", "VIK", "FILT", "RES", "RET", "PAN" };

namespace
{
struct MatrixDefault
{
    int source, destination;
    float depth;
};

// clang-format off
constexpr float kKnobDefaults[kNumKnobs] = {
    0.46f, 0.21f, 0.5f,  0.56f, // SHAPE A, SHAPE B, INTERVAL, FINE
    0.32f, 0.28f, 0.03f, 0.18f, // BALANCE, SUB, NOISE, GLIDE
    0.13f, 0.04f, 0.12f, 0.27f, // FM, RING, FOLD, DRIVE
    0.39f, 0.45f, 0.08f, 0.23f, // CUTOFF, RES, LP / BP, FEEDBACK
    0.02f, 0.37f, 0.45f, 0.31f, // ATTACK, DECAY, SUSTAIN, RELEASE
    0.31f, 0.51f, 0.36f, 0.48f, // ENV TIME, PULSE, LFO A, LFO B
    0.21f, 0.42f, 0.46f, 0.24f, // DRIFT, TIME, ECHO FB, ECHO MIX
    0.68f, 0.55f, 0.5f,  0.5f,  // WIDTH, LEVEL, X, Y
};
// clang-format on

constexpr MatrixDefault kMatrixDefaults[] = {
    { kSourceLfoA, kTargetShape, 0.22f },
    { kSourceLfoB, kTargetPan, 0.35f },
    { kSourceEnv, kTargetCut, 0.63f },
    { kSourceVel, kTargetFold, 0.18f },
    { kSourceMod, kTargetFm, 0.56f },
    { kSourceX, kTargetCut, 0.56f },
    { kSourceY, kTargetFb, 0.68f },
};

ParamValues makeDefaults()
{
    ParamValues block {};
    for (int i = 0; i < kNumKnobs; ++i)
        block[static_cast<size_t> (i)] = kKnobDefaults[i];
    for (const auto& cell : kMatrixDefaults)
        block[static_cast<size_t> (matrixIndex (cell.source, cell.destination))] = cell.depth;
    return block;
}
} // namespace

const ParamValues& defaults()
{
    static const ParamValues block = makeDefaults();
    return block;
}
} // namespace gj

juce::String label (int index, bool english)
{
    if (index < gj::kMatrix)
        return juce::String::fromUTF8 (english ? gj::namesEn[index] : gj::names[index]);

    const int cell = index - gj::kMatrix;
    const auto* destinations = english ? gj::targetsEn : gj::targets;
    return juce::String::fromUTF8 (gj::sources[cell / gj::kNumTargets]) + " > "
         + juce::String::fromUTF8 (destinations[cell % gj::kNumTargets]);
}

namespace
{
// Nearest integer, a tie going to the even one, after widening to double.
int nearest (double x)
{
    return static_cast<int> (std::nearbyint (x));
}
} // namespace

juce::String valueText (int index, float v)
{
    switch (index)
    {
        // INTERVAL and LFO B name what the engine plays, so they round as the engine does:
        // the single-precision product, halves away from zero.
        case gj::kInterval:
            return juce::String (gj::intervalSemitones (v)) + " st";
        case gj::kLfoB:
            return juce::String (std::ldexp (1.0, gj::lfoBPower (v)), 3) + "x";
        case gj::kFine:
            return juce::String (nearest (v * gj::kFineSpanCents) - nearest (gj::kFineSpanCents / 2.0f)) + " ct";
        case gj::kCutoff:
            return juce::String (nearest (gj::kCutoffLowest * std::pow (2.0, gj::cutoffOctaves (static_cast<double> (v))))) + " Hz";
        case gj::kLfoA:
            return juce::String (gj::kLfoALowest * static_cast<double> (std::pow (2.0f, gj::lfoAOctaves (v))), 2) + " Hz";
        case gj::kEchoTime:
            return juce::String (nearest (gj::echoMilliseconds (v))) + " ms";
        default:
            return juce::String (nearest (v * 100.0f)) + "%";
    }
}

namespace
{
// The number at the start of a typed text: the unit after it, if any, says nothing more.
double typedNumber (const juce::String& text)
{
    return text.trim().getDoubleValue();
}

// Base-2 logarithm of x / lowest; a frequency or multiplier at or below zero reads as the bottom.
double octavesAbove (double x, double lowest)
{
    return x > 0.0 ? std::log2 (x / lowest) : -1.0e9;
}

float held (double v, int index)
{
    if (std::isnan (v))
        return gj::rangeStart (index);
    return static_cast<float> (juce::jlimit (static_cast<double> (gj::rangeStart (index)), 1.0, v));
}
} // namespace

float valueFromText (int index, const juce::String& text)
{
    const double x = typedNumber (text);
    switch (index)
    {
        case gj::kInterval:
            return gj::intervalValue (gj::intervalSemitones (held ((x + 24.0) / 48.0, index)));
        case gj::kLfoB:
            return gj::lfoBValue (gj::lfoBStep (held ((octavesAbove (x, 1.0) + 4.0) / 8.0, index)));
        case gj::kFine:
            return held (x / gj::kFineSpanCents + 0.5, index);
        case gj::kCutoff:
            return held (octavesAbove (x, gj::kCutoffLowest) / gj::cutoffOctaves (1.0), index);
        case gj::kLfoA:
            return held (octavesAbove (x, gj::kLfoALowest) / static_cast<double> (gj::lfoAOctaves (1.0f)), index);
        case gj::kEchoTime:
            return held ((x / 1000.0 - gj::kEchoShortest) / gj::kEchoSpan, index);
        default:
            return held (x / 100.0, index);
    }
}
