#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

// One instrument for each settings file: the first KVARN holds a lock and listens on a Unix
// socket beside it, in $XDG_RUNTIME_DIR (or, without one, a folder of the user's own in /tmp,
// mode 0700); a later start hands its sound file, or only the wish to see the window, to that
// one and ends. The folder must be the user's and closed to others, the socket takes only the
// same user's connections, and a message is a few lines of bounded size: the running instance
// learns nothing but a path, which it opens as Open sound does.
class RunningInstance
{
public:
    enum class Outcome
    {
        first,      // no KVARN runs with these settings: this one is the instrument
        handedOver, // a running KVARN took the request
        alone,      // no safe place for the socket: this one plays on its own; `problem` says why
        unanswered, // a KVARN runs but did not take the request; `problem` says so
    };

    // The absolute path of a sound file to open, or empty for "come to the front".
    using Receive = std::function<void (const juce::String& path)>;

    // Keyed by the settings file, so that two homes (or the tests' desks) never meet.
    explicit RunningInstance (const juce::File& settingsFile);
    ~RunningInstance();

    // Hands `path` to a KVARN that runs already, or makes this process the one that runs.
    Outcome start (const juce::String& path);

    // Once start() said `first`: requests of later starts reach `receive` on the message thread.
    void listen (Receive receive);

    juce::String problem;

    // Where the socket is (or would be); empty without a private folder.
    juce::String socketPath() const;

    // The most a request may hold, in bytes.
    static constexpr int kLongestMessage = 8192;

private:
    struct Listener;

    juce::String folder() const;

    juce::String name; // of the lock and the socket, without their extensions
    int lockFd = -1, socketFd = -1;
    std::unique_ptr<Listener> listener;
};
