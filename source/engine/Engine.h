#pragma once

#include "engine/Params.h"
#include "engine/RenderAhead.h"
#include "engine/Renderer.h"

#include <cstdint>
#include <type_traits>
#include <vector>

namespace gj
{
// One stereo sample, and one frame of the echo line.
struct Stereo
{
    float left = 0.0f;
    float right = 0.0f;
};

// What the engine carries from one sample to the next, apart from its echo line: plain data, so
// that a stretch rendered ahead of a host's short blocks can be taken back by a copy.
struct EngineState
{
    ParamValues smooth {};       // smoothed parameter values, read by the whole engine
    ParamValues target {};       // the values they glide toward, handed in by setTargets()
    double sampleRate = 48000.0; // host rate in Hz
    double tempo = 120.0;        // host tempo, beats per minute
    double bend = 0.0;           // pitch wheel, semitones
    double modWheel = 0.0;       // controller 1, 0..1
    double velocity = 0.0;       // velocity of the note being played, 0..1
    double targetNote = 48.0;    // note number the pitch glides toward
    double note = 48.0;          // current gliding note number
    double env = 0.0;            // amplitude envelope level
    double modEnv = 0.0;         // decaying modulation envelope
    double phaseA = 0.0, phaseB = 0.0, phaseSub = 0.0;
    double phaseLfoA = 0.0, phaseLfoB = 0.0;
    double hold = 0.0;           // sample-and-hold value, -1..1
    double drift = 0.0;          // hold smoothed: the slow pitch drift
    double ic1 = 0.0, ic2 = 0.0; // state-variable filter integrators
    double filterOut = 0.0;      // filter output after its saturator; feeds back into the drive
    double dcLevel = 0.0;        // DC blocker's low-pass state
    double pan = 0.0;            // PAN modulation, clamped and smoothed
    bool gate = false;           // a key is held
    bool attack = false;         // the amplitude envelope is rising
    // xorshift state: noise and sample-and-hold.
    std::uint32_t randomState = 1234567u;
    int echoPos = 0;       // echo frame written next
    double history[15] {}; // latest tick results, newest first

    bool operator== (const EngineState& other) const; // every member equal
};

// The sound engine: one voice running at twice the host rate, decimated, then panned, echoed and
// saturated at the host rate. Held by value in the processor, touched only by the audio thread.
// Its state changes from outside only through the operations below, each of which first takes
// back whatever renderAhead() has rendered past the samples handed out.
class Engine
{
public:
    // Host rates the engine renders at; outside them it stays silent (no echo line is sized).
    static constexpr double kMinSampleRate = 1.0;
    static constexpr double kMaxSampleRate = 1.0e6;

    // The copies of the block rendering this build carries and this processor can run, the
    // baseline first; the name KVARN_ENGINE_COPY gives each.
    static std::vector<EngineCopy> availableCopies();
    static const char* copyName (EngineCopy p);

    // The copy a new engine takes: the widest available, or, for tests and benchmarks, the one
    // KVARN_ENGINE_COPY in the environment names ("baseline", "avx2", "avx512"; where this
    // processor cannot run it, the widest it can below it).
    static EngineCopy chosenCopy();

    // The copy this engine renders with, and whether it runs the filter loop of one chunk
    // interleaved with the work on the next (as the build chooses, KVARN_INTERLEAVE) or after it.
    // Neither changes a sample.
    void setCopy (EngineCopy p) { renderCopy = p; }
    void setInterleaved (bool on) { interleaved = on; }
    static const bool kInterleavedByDefault;

    // Back to the initial state of a new engine; the echo line is released.
    void reset();

    // reset(), then take the host rate, size the echo line and start the smoothed values and the
    // targets settled on the given ones; one that is not finite keeps the target it had.
    void prepare (double hostRate, const ParamValues& values);

    // The values the parameters glide toward from the next sample on, and those it has; a value
    // that is not a finite number keeps the last target instead of reaching the signal path. A
    // change wakes the smoothing, which rests once a pass moves nothing.
    void setTargets (const ParamValues& values);
    const ParamValues& targets() const { return now.target; }

    // The host tempo from the next sample on.
    void setTempo (double bpm);

    // Strike note p with velocity v (0..1): glide target, gate and attack, modulation envelope.
    void startNote (int p, double v);

    // Let the key go: the amplitude envelope falls from where it stands.
    void releaseNote();

    // The pitch wheel in semitones, and controller 1 (0..1).
    void setBend (double semitones);
    void setModWheel (double value);

    // `count` output samples at the host rate, or one. Silence while there is no echo line.
    void render (Stereo* out, int count);
    Stereo render();

    // The same samples as render(), for a host's short blocks: a short run may be rendered on to
    // a whole stretch at once (far cheaper a sample than one or a few), and what is not asked for
    // yet is kept and handed out by the next calls.
    void renderAhead (Stereo* out, int count);

    // Samples renderAhead() has rendered and not handed out yet.
    int kept() const { return ahead.kept(); }

    // One mono sample of the voice at twice the host rate, its constants worked out afresh from the
    // smoothed parameters: the tests' step-by-step reference for the runs render() works ahead in.
    double tick();

    // For tests: the state just after the last sample handed out, and the echo line.
    const EngineState& state()
    {
        takeBack();
        return now;
    }
    const std::vector<Stereo>& echoLine()
    {
        takeBack();
        return echo;
    }

    // The one test hook, for what no operation reaches (a level part way through a release, a
    // phase just short of its wrap, frames of the echo line): `change` gets the state, or the state
    // and the echo line. What was rendered ahead is taken back first; afterwards the smoothing and
    // the constants are worked out afresh, as after a change of every target.
    template <typename Change>
    void adjust (Change&& change)
    {
        takeBack();
        if constexpr (std::is_invocable_v<Change, EngineState&>)
            change (now);
        else
            change (now, echo);
        wake();
    }

    // What renderAhead() keeps: stretches of four chunks, whose per-sample cost is within a few
    // percent of a long run's.
    using Ahead = RenderAhead<EngineState, Stereo>;
    static_assert (Ahead::kStretch == 4 * kMaxTicks / 2);

private:
    template <int>
    friend struct Renderer;

    EngineState now;
    EngineCache cache;
    std::vector<Stereo> echo; // two seconds of stereo echo line, sized by prepare()
    EngineCopy renderCopy = chosenCopy();
    bool interleaved = kInterleavedByDefault;

    // Back to the state just after the last sample handed out, as if nothing had been rendered
    // ahead. Nothing to do when nothing is kept.
    void takeBack()
    {
        if (ahead.kept() > 0)
            takeBackKept();
    }

    void wake() // the smoothing and the constants worked out afresh from the state
    {
        cache.settled = false;
        cache.gliding = EngineCache::kAllGroups;
    }

    // The constants of the present smoothed parameters worked out into `c`: the groups whose
    // parameters moved (as smoothingPass() reports it), or all of them, the others taken from
    // `before`; what else they depend on; those of the next `samples` samples into a chunk,
    // smoothing as it goes.
    void workOutConstants (SampleConstants& c, std::uint64_t moved, bool all, const SampleConstants& before) const;
    ConstantsKey constantsKey() const { return { now.sampleRate, now.tempo, now.velocity, now.modWheel, now.gate }; }
    void chunkConstants (Chunk& chunk, int samples);

    // One smoothing pass over all parameters: which values it moved, bit i for knob i and bit
    // kMatrix for any cell of the matrix; 0 when it moved nothing.
    std::uint64_t smoothingPass();

    void renderNow (Stereo* out, int count); // render() without looking at what renderAhead() keeps
    void takeBackKept();                     // takeBack() when samples are kept

    Chunk chunks[2] {}; // the one worked ahead and the one in the loop
    Ahead ahead;
};

inline bool operator== (Stereo a, Stereo b) { return a.left == b.left && a.right == b.right; }
inline bool operator!= (Stereo a, Stereo b) { return ! (a == b); }
} // namespace gj
