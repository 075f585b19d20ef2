#pragma once

#include "engine/Params.h"

#include <cstdint>
#include <vector>

namespace gj
{
// One stereo sample, and one frame of the echo line.
struct Stereo
{
    float left = 0.0f;
    float right = 0.0f;
};

// Fixed half-band decimator over the latest 15 ticks, newest first: symmetric taps that sum to 1,
// seven ticks (3.5 output samples) of delay.
inline double halfBand (const double* h)
{
    return (h[0] + h[14]) * -0.002
         + ((h[2] + h[12]) * 0.0204
         + ((h[4] + h[10]) * -0.0761
         + (h[7] * 0.5 + (h[6] + h[8]) * 0.3077)));
}

// The sound engine: one voice running at twice the host rate, decimated, then panned, echoed and
// saturated at the host rate. Plain data, held by value in the processor, touched only by the
// audio thread.
class Engine
{
public:
    // Host rates the engine renders at; outside them it stays silent (no echo line is sized).
    static constexpr double kMinSampleRate = 1.0;
    static constexpr double kMaxSampleRate = 1.0e6;

    Block smooth {};             // smoothed parameter values, read by the whole engine
    Block target {};             // parameter values copied in at each block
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
    std::uint32_t randomState = 1234567u; // xorshift state: noise and sample-and-hold
    std::vector<Stereo> echo;    // two seconds of stereo echo line, sized by prepare()
    int echoPos = 0;             // frame written next
    double history[15] {};       // latest tick results, newest first

    // Back to the initial state of a new engine; the echo line is released.
    void reset();

    // reset(), then take the host rate, size the echo line and start both parameter blocks
    // settled on the given values.
    void prepare (double hostRate, const Block& values);

    // One output sample at the host rate. Silence while there is no echo line.
    Stereo render();

    // One mono sample of the voice at twice the host rate.
    double tick();

    // Strike note p with velocity v (0..1): glide target, gate and attack, modulation envelope.
    void startNote (int p, double v);

    // One draw of the shared random generator, -1..1.
    double random();

private:
    // Everything a tick needs that depends only on the smoothed parameters, the host rate and the
    // values the MIDI events set: both ticks of one output sample see the same, so it is worked out
    // once per output sample. Rates are the reciprocals of the one-pole divisors.
    struct SampleConstants
    {
        double glideRate, attackRate, stageRate, stageGoal, modEnvRate;
        double lfoAStep, lfoBStep, driftRate, panRate, dcRate, perSample;
        std::uint64_t perTickCells;    // set matrix cells of the four sources that change per tick
        double fixedSums[kNumTargets]; // the matrix sums of the four sources that do not
        double shapeA, shapeB, cutoff, res, driftDepth, stepScale, intervalFactor, width;
        double sub, noise, fm, balance, dry, ring, fold, gain, feedback, lpBp, amplitude;
    };

    // What both ticks of one output sample share, worked out from the smoothed parameters.
    SampleConstants sampleConstants() const;

    double tick (const SampleConstants& constants);

    // Step 2 of a tick: the amplitude envelope.
    void stepEnvelope (const SampleConstants& constants);

    // Both ticks of one output sample, the first and the second; the same as two calls of tick().
    struct TickPair
    {
        double first, second;
    };
    TickPair tickTwice (const SampleConstants& constants);

    // Derived only. Once the parameters have settled the constants come out the same sample after
    // sample, so the last ones are kept with the inputs they were worked out from, and redone only
    // when one of those inputs differs in any bit.
    SampleConstants constants {};
    Block constantsSmooth {};
    double constantsRate = 0.0, constantsTempo = 0.0, constantsVelocity = 0.0, constantsModWheel = 0.0;
    bool constantsGate = false;
    bool constantsValid = false;
};
} // namespace gj
