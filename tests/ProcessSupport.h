#pragma once

// Child processes for the tests: a program run to its end with its exit code, standard output and
// standard error, or a program left running in the background until the test stops it. Each is
// started with default signal handling and nothing blocked, in a process group of its own, so
// that a time limit reaches whatever it started too; standard input is the test's own.
#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

extern char** environ;

namespace process_support
{
struct Options
{
    juce::StringArray environment; // NAME=value, over the test's own environment
    juce::File folder;             // where it runs; the test's own working folder when unset
    int seconds = 300;             // the time limit of run()
};

struct Finished
{
    int exitCode = -1;     // 128 + N when ended by signal N, 124 when stopped at the time limit
    juce::MemoryBlock out; // standard output
    juce::String err;      // standard error

    // Everything it printed, standard output first.
    juce::String output() const { return out.toString() + err; }
};

namespace detail
{
inline int exitCodeOf (int status) { return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status); }

// Spawns `command` (the program first, looked up in PATH) with descriptors 1 and 2 given by
// `arrange`; the process id, or -1.
template <typename Arrange>
pid_t spawn (const juce::StringArray& command, const Options& options, Arrange&& arrange)
{
    if (command.isEmpty())
        return -1;
    std::vector<std::string> words, variables;
    for (const auto& word : command)
        words.push_back (word.toStdString());
    juce::StringArray names;
    for (const auto& variable : options.environment)
    {
        variables.push_back (variable.toStdString());
        names.add (variable.upToFirstOccurrenceOf ("=", true, false));
    }
    for (auto** variable = environ; *variable != nullptr; ++variable)
        if (! names.contains (juce::String (*variable).upToFirstOccurrenceOf ("=", true, false)))
            variables.push_back (*variable);
    std::vector<char*> argv, envp;
    for (auto& word : words)
        argv.push_back (word.data());
    argv.push_back (nullptr);
    for (auto& variable : variables)
        envp.push_back (variable.data());
    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    arrange (actions);
    const auto folder = options.folder.getFullPathName().toStdString();
    if (! folder.empty())
        posix_spawn_file_actions_addchdir_np (&actions, folder.c_str());

    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t none, all;
    sigemptyset (&none);
    sigfillset (&all);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setsigdefault (&attributes, &all);
    posix_spawnattr_setpgroup (&attributes, 0);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    pid_t pid = -1;
    if (posix_spawnp (&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    return pid;
}

inline int waitFor (pid_t pid)
{
    int status = 0;
    while (waitpid (pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return exitCodeOf (status);
}
} // namespace detail

// A program started with its standard output and error into pipes, read by finish().
struct Started
{
    pid_t pid = -1;
    int out = -1, err = -1;

    // Everything it prints until it ends, or until `seconds` have passed, when it and its process
    // group are killed.
    Finished finish (int seconds = 300)
    {
        Finished result;
        juce::MemoryBlock errBytes;
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 1000.0 * seconds;
        bool late = false;
        while (out >= 0 || err >= 0)
        {
            const auto left = deadline - juce::Time::getMillisecondCounterHiRes();
            pollfd ends[] = { { out, POLLIN, 0 }, { err, POLLIN, 0 } };
            if (left <= 0 || poll (ends, 2, static_cast<int> (std::min (left, 1000.0)) + 1) < 0)
            {
                if (left > 0 && errno == EINTR)
                    continue;
                late = left <= 0;
                break;
            }
            const auto take = [] (const pollfd& ready, int& end, juce::MemoryBlock& into) {
                if (end < 0 || ready.revents == 0)
                    return;
                char buffer[65536];
                const auto n = read (end, buffer, sizeof (buffer));
                if (n > 0)
                    into.append (buffer, static_cast<size_t> (n));
                else if (n == 0 || errno != EINTR)
                {
                    close (end);
                    end = -1;
                }
            };
            take (ends[0], out, result.out);
            take (ends[1], err, errBytes);
        }
        if (late && pid > 0)
            kill (-pid, SIGKILL);
        for (auto* end : { &out, &err })
            if (*end >= 0)
            {
                close (*end);
                *end = -1;
            }
        if (pid > 0)
        {
            const int code = detail::waitFor (pid);
            result.exitCode = late ? 124 : code;
        }
        pid = -1;
        result.err = errBytes.toString();
        return result;
    }
};

inline Started start (const juce::StringArray& command, const Options& options = {})
{
    int outEnds[2], errEnds[2];
    if (pipe2 (outEnds, O_CLOEXEC) != 0)
        return {};
    if (pipe2 (errEnds, O_CLOEXEC) != 0)
    {
        close (outEnds[0]);
        close (outEnds[1]);
        return {};
    }
    Started started;
    started.pid = detail::spawn (command, options, [&] (posix_spawn_file_actions_t& actions) {
        posix_spawn_file_actions_adddup2 (&actions, outEnds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2 (&actions, errEnds[1], STDERR_FILENO);
    });
    close (outEnds[1]);
    close (errEnds[1]);
    started.out = outEnds[0];
    started.err = errEnds[0];
    if (started.pid < 0)
        started.finish();
    return started;
}

// `command` run to its end, or to `options.seconds`.
inline Finished run (const juce::StringArray& command, const Options& options = {})
{
    return start (command, options).finish (options.seconds);
}

// A program left running, its standard output and error in `log`, stopped with `stopSignal` when
// this goes (and killed with its process group when that takes more than ten seconds).
struct Background
{
    pid_t pid = 0;
    int stopSignal = SIGTERM;

    Background (const juce::StringArray& command, const juce::File& log, const Options& options = {})
    {
        const auto path = log.getFullPathName().toStdString();
        pid = std::max (0, detail::spawn (command, options, [&] (posix_spawn_file_actions_t& actions) {
                            posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                            posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
                        }));
    }

    ~Background() { stop(); }

    Background (const Background&) = delete;
    Background& operator= (const Background&) = delete;

    // Stopped and waited for; its exit code, or -1 when it was no longer running.
    int stop()
    {
        if (pid <= 0)
            return -1;
        kill (pid, stopSignal);
        int status = 0;
        pid_t ended = 0;
        for (int i = 0; i < 1000 && (ended = waitpid (pid, &status, WNOHANG)) == 0; ++i)
            juce::Thread::sleep (10);
        if (ended == 0)
        {
            kill (-pid, SIGKILL);
            ended = waitpid (pid, &status, 0);
        }
        pid = 0;
        return ended > 0 ? detail::exitCodeOf (status) : -1;
    }

    // Whether it has not ended yet (an ended one stays to be waited for by stop()).
    bool running() const
    {
        siginfo_t info {};
        return pid > 0 && waitid (P_PID, static_cast<id_t> (pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    }
};

} // namespace process_support
