#pragma once

#include "processor/Reactor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace testing_support
{
// A host's transport reporting a tempo, or a position without one.
struct FixedPlayHead final : juce::AudioPlayHead
{
    std::optional<double> bpm;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        if (bpm)
            info.setBpm (*bpm);
        return info;
    }
};

// Sets a parameter through its object, as a host's automation would.
inline void setParameter (Reactor& reactor, int index, float value)
{
    auto* parameter = reactor.params[static_cast<size_t> (index)];
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Renders one block of the given length with the given MIDI, returning the left and right samples.
struct Block
{
    std::vector<float> left, right;
};

inline Block renderBlock (Reactor& reactor, int length, juce::MidiBuffer midi = {})
{
    juce::AudioBuffer<float> buffer (2, length);
    buffer.clear();
    reactor.processBlock (buffer, midi);
    Block out;
    out.left.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + length);
    out.right.assign (buffer.getReadPointer (1), buffer.getReadPointer (1) + length);
    return out;
}

// A command-line program run to its end: exit code and everything it printed.
struct ProgramRun
{
    int exitCode = -1;
    juce::String output;
};

inline ProgramRun runProgram (const juce::StringArray& command)
{
    juce::ChildProcess process;
    ProgramRun run;
    if (! process.start (command))
        return run;
    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    run.exitCode = static_cast<int> (process.getExitCode());
    return run;
}

// A scratch folder that disappears with the test.
struct ScratchFolder
{
    juce::TemporaryFile folder;
    juce::File dir;

    ScratchFolder() : dir (folder.getFile()) { dir.createDirectory(); }
    ~ScratchFolder() { dir.deleteRecursively(); }

    juce::String path (const char* name) const { return dir.getChildFile (name).getFullPathName(); }
};

inline bool allFinite (const std::vector<float>& samples)
{
    for (auto s : samples)
        if (! std::isfinite (s))
            return false;
    return true;
}
} // namespace testing_support
