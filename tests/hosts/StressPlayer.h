#pragma once

// Plays a sequence of host calls on a new instance of a bundle, the audio on an audio thread of
// its own, and checks every sample on the way.
#include "StressSequence.h"

#include <string>
#include <vector>

namespace stress
{
struct Run
{
    // Every sample played, stretch after stretch, and where each stretch began.
    std::vector<float> left, right;
    std::vector<std::pair<size_t, size_t>> stretches; // (step, first sample)
    std::string failure;                              // empty while every sample was clean
    int blocks = 0;
};

// `partition` chooses the blocks each stretch is played in; `leaveOutIdleLoads` passes over the loads
// that must change nothing (Load::changesNothing), so that a second run shows they did not. With
// `trace`, each step is named on the standard error as it is taken, so a crash shows where.
Run play (const Bundle& bundle, const Sequence& sequence, std::uint64_t partition, bool leaveOutIdleLoads, bool trace = false);

// Where two runs of the same sequence first differ, or empty when they give the same samples.
std::string firstDifference (const Run& a, const Run& b);
} // namespace stress
