#pragma once

#include <juce_core/juce_core.h>

// What the standalone understands on its command line, all of it handled before any window.
struct CommandLine
{
    enum class Action
    {
        play,      // no options, or a sound file: open the window
        help,      // --help
        version,   // --version
        writeIcon, // --write-icon SIZE FILE
        error      // anything else; `problem` says what
    };

    Action action = Action::play;
    int iconSize = 0;
    juce::String iconFile;
    juce::String soundFile; // to open once the window shows; empty for none
    juce::String problem;

    static CommandLine parse (const juce::StringArray& arguments);
    static juce::String usage();
    static juce::String version();
};

// True when the X display named by DISPLAY answers (the window needs one).
bool displayAnswers();
