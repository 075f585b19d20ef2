#pragma once

// kvarn-render run as a process, with a scratch folder for its files and another to run in, so
// that even a relative name the program gets wrong stays in scratch space apart from the files.
#include "TestSupport.h"

struct RenderProcess
{
    testing_support::ScratchFolder scratch, logs;

    juce::File file (const char* name) const { return scratch.dir.getChildFile (name); }
    juce::String path (const char* name) const { return file (name).getFullPathName(); }

    // Where this test's programs run, kvarn-render or another.
    process_support::Options inLogs() const { return { {}, logs.dir }; }

    juce::StringArray command (const juce::StringArray& args) const
    {
        juce::StringArray command { KVARN_RENDER_PATH };
        command.addArray (args);
        return command;
    }

    process_support::Finished run (const juce::StringArray& args) const { return process_support::run (command (args), inLogs()); }

    // Through a shell, for what only a shell arranges (closed descriptors, limits): the script
    // gets the program and the arguments as "$@".
    process_support::Finished shell (const juce::String& script, const juce::StringArray& args) const
    {
        juce::StringArray command { "sh", "-c", script, "sh", KVARN_RENDER_PATH };
        command.addArray (args);
        return process_support::run (command, inLogs());
    }
};
