#pragma once

#include <array>

namespace gj
{
// Indices of the 96 parameters: 32 panel knobs (0..1 each), then the 8 x 8 modulation matrix
// (-1..1 each) at kMatrix + 8 x source + destination.
enum ParamIndex : int
{
    kShapeA = 0, kShapeB, kInterval, kFine,
    kBalance, kSub, kNoise, kGlide,
    kFm, kRing, kFold, kDrive,
    kCutoff, kRes, kLpBp, kFeedback,
    kAttack, kDecay, kSustain, kRelease,
    kEnvTime, kPulse, kLfoA, kLfoB,
    kDrift, kEchoTime, kEchoFb, kEchoMix,
    kWidth, kLevel, kX, kY,
    kMatrix = 32,
    kNumParams = 96
};

constexpr int kNumKnobs = 32;
constexpr int kNumSources = 8;
constexpr int kNumTargets = 8;

// Modulation sources (matrix rows) and destinations (matrix columns).
enum ModSource : int { kSourceLfoA = 0, kSourceLfoB, kSourceHold, kSourceEnv, kSourceVel, kSourceMod, kSourceX, kSourceY };
enum ModTarget : int { kTargetPitch = 0, kTargetShape, kTargetFm, kTargetFold, kTargetCut, kTargetRes, kTargetFb, kTargetPan };

constexpr int matrixIndex (int source, int destination) { return kMatrix + kNumTargets * source + destination; }

// A whole sound: the 96 parameter values in real units, in index order.
using Block = std::array<float, kNumParams>;
} // namespace gj
