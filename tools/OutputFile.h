#pragma once

#include "FileKind.h"

#include <juce_core/juce_core.h>

#include <functional>

#include <string>
#include <sys/types.h>
#include <vector>

// One file a program writes (a WAV, a sound file, a picture), by one rule for all of them, which
// outputRules() states as the programs' help gives it: a regular file is written to a temporary
// sibling and moved into place, so a failure or an interruption never leaves half a file and never
// spoils the old one; an existing file is replaced only when it is empty or holds the kind written;
// a link is followed; a device or FIFO is written straight into; "-" is standard output.
class OutputFile
{
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile (const OutputFile&) = delete;
    OutputFile& operator= (const OutputFile&) = delete;

    // What to tell the user to do about an existing file of the kind given that may not be
    // replaced; nothing for the general advice.
    using Hint = std::function<juce::String (FileKind found)>;

    // Decides where `path` leads and whether it may be written with `writes`, creating nothing.
    // `inputs` are the files the program reads. Returns one line naming the path and why it is
    // refused, or nothing.
    juce::String check (const juce::String& path, const std::vector<juce::File>& inputs, FileKind writes, const Hint& hint = {});

    // Opens what check() found: creates the temporary sibling, or opens the device, FIFO or
    // standard output. Returns the reason it could not, or nothing.
    juce::String open();

    // Writes all the bytes; false on failure, whose reason failure() then gives.
    bool write (const void* data, size_t size);

    // Writes bytes at an offset from the start; only where canSeek().
    bool writeAt (juce::int64 offset, const void* data, size_t size);

    // True for a regular file (written through its temporary), false for a stream.
    bool canSeek() const { return kind == Kind::file; }

    // Closes, and moves the temporary into place. Returns the reason it failed, or nothing; the
    // temporary is gone either way.
    juce::String finish();

    // Closes and removes the temporary, if there is one.
    void abandon();

    // "cannot write 'PATH': the system's reason" for the last failed write.
    juce::String failure() const;

    // True when both lead to one place (both standard output, or one file by any links).
    bool sameDestination (const OutputFile& other) const { return ! destination.empty() && destination == other.destination; }

private:
    enum class Kind
    {
        file,
        stream,
        standardOutput
    };

    juce::String refuse (const juce::String& reason) const;
    juce::String follow (const juce::String& path, const std::vector<juce::File>& inputs);
    juce::String occupantProblem (const std::string& at, bool linked, juce::int64 size) const;

    juce::String given;
    std::string target;      // the path written, links followed
    std::string destination; // "-", or the target with its folder's links resolved
    std::string temporary;   // the sibling being written, while one is open
    Kind kind = Kind::file;
    FileKind writes = FileKind::other;
    Hint hint;
    mode_t mode = 0; // permissions the finished file gets
    int descriptor = -1;
    int slot = 0; // of the signal handler's list of temporaries, while one is open
    int lastError = 0;
};

// Opens /dev/null in place of a closed standard input, output or error, before anything else can
// take its number (the framework's message socket would take a closed standard output, and a WAV
// written to '-' would go into it); a closed standard output then refuses '-' as an output.
void openStandardStreams();

// From here on SIGINT, SIGTERM and SIGHUP remove the temporary being written, if any, and end the
// program with exit code 128 + the signal; a file size limit makes a write fail instead of a signal.
void removeTemporaryOnInterrupt();

// The paragraph of a program's help that states the rule for its outputs, each named as its usage
// names it ("OUTPUT.wav") with the kind written, wrapped to the help's width.
juce::String outputRules (const std::vector<std::pair<juce::String, FileKind>>& outputs);

// Text wrapped at spaces into lines of at most `width` characters, each ended by a newline.
juce::String wrapped (const juce::String& text, int width = 96);

// Checks nothing more: opens, writes the bytes, finishes. Returns the reason it failed, or nothing.
juce::String writeWhole (OutputFile& output, const void* data, size_t size);
