#pragma once

#include <algorithm>

namespace gj
{
// Samples rendered past what a host has asked for, kept to be handed out by its next calls, and
// the way back from them. A short run is far dearer a sample than a long one, so a host's short
// blocks are rendered on to a whole stretch at once. The contract: while samples are kept, the
// renderer's state is that of the end of the stretch; before anything changes it from outside,
// takeBack() puts back the state and the echo frames of the stretch's start, and the renderer
// renders again the samples handed out of it (the same ones, bit for bit), which leaves it in the
// state just after them. After a take-back, runs are rendered as they come for a while (growing
// while it keeps happening), so that events every few samples never pay for stretches thrown away.
template <typename State, typename Frame>
class RenderAhead
{
public:
    static constexpr int kStretch = 64;

    int kept() const { return count - used; } // samples rendered and not handed out yet

    // Up to `n` of the kept samples into `out`; how many.
    int handOut (Frame* out, int n)
    {
        const int given = std::min (n, count - used);
        std::copy_n (samples + used, given, out);
        used += given;
        if (given > 0 && used == count)
            backOff = kStretch; // the whole stretch was heard: worth it again
        return given;
    }

    // Whether a run of `n` samples, with none kept, is to be rendered on to a whole stretch: not
    // when it is as long as one, nor for a while after a take-back.
    bool worthAStretch (int n)
    {
        if (n < kStretch && quiet == 0)
            return true;
        quiet = std::max (0, quiet - n);
        return false;
    }

    // A stretch from `state`, whose next frame to write in the echo line of `frames` is `position`:
    // the state and the frames the stretch will write over are kept. The stretch is to be rendered
    // into the place returned, kStretch samples.
    Frame* begin (const State& state, const Frame* echo, int frames, int position)
    {
        start = state;
        from = position;
        for (int i = 0, at = from; i < std::min (kStretch, frames); ++i, at = at + 1 == frames ? 0 : at + 1)
            overwritten[i] = echo[at];
        count = kStretch;
        used = 0;
        return samples;
    }

    // Back to the start of the stretch, when samples are kept: its state and echo frames restored.
    // How many samples of it had been handed out (0 when nothing was kept), to be rendered again.
    int takeBack (State& state, Frame* echo, int frames)
    {
        if (used == count)
            return 0;
        const int heard = used;
        state = start;
        for (int i = 0, at = from; i < std::min (kStretch, frames); ++i, at = at + 1 == frames ? 0 : at + 1)
            echo[at] = overwritten[i];
        count = used = 0;
        quiet = backOff;
        backOff = std::min (2 * backOff, kMaxBackOff);
        return heard;
    }

    Frame* scratch() { return samples; } // where renders that are thrown away may go

private:
    static constexpr int kMaxBackOff = 64 * kStretch;

    Frame samples[kStretch];
    int count = 0, used = 0;
    int quiet = 0, backOff = kStretch;
    State start {};
    int from = 0;
    Frame overwritten[kStretch]; // the first min (kStretch, echo frames) of them
};
} // namespace gj
