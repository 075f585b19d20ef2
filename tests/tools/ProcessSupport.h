#pragma once

// Runs a command-line program with its standard output and error kept apart, and with its process
// id at hand for signals. Everything it writes stays in the test's scratch folder.
#include <juce_core/juce_core.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

extern char** environ;

namespace process_support
{
struct Finished
{
    int exitCode = -1;     // 128 + N when ended by signal N
    juce::MemoryBlock out; // standard output, when it was caught
    juce::String err;      // standard error
};

// A program started with stderr into `errFile` and stdout into a pipe (read by finish()).
struct Started
{
    pid_t pid = -1;
    int out = -1;
    juce::File errFile;

    Finished finish()
    {
        Finished result;
        char buffer[65536];
        for (ssize_t n; out >= 0 && (n = read (out, buffer, sizeof (buffer))) != 0;)
            if (n > 0)
                result.out.append (buffer, static_cast<size_t> (n));
            else if (errno != EINTR)
                break;
        if (out >= 0)
            close (out);
        int status = 0;
        while (waitpid (pid, &status, 0) < 0 && errno == EINTR)
            continue;
        result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
        result.err = errFile.loadFileAsString();
        errFile.deleteFile();
        return result;
    }
};

// Starts `command` (the program first) with default signal handling and nothing blocked, in the
// folder of `errFile`, so that even a relative name the program gets wrong stays in scratch space.
inline Started start (const juce::StringArray& command, const juce::File& errFile)
{
    std::vector<std::string> words;
    for (const auto& word : command)
        words.push_back (word.toStdString());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back (word.data());
    argv.push_back (nullptr);

    int pipeEnds[2];
    if (pipe (pipeEnds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose (&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose (&actions, pipeEnds[1]);
    const auto errPath = errFile.getFullPathName().toStdString();
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const auto folder = errFile.getParentDirectory().getFullPathName().toStdString();
    posix_spawn_file_actions_addchdir_np (&actions, folder.c_str());

    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t none, all;
    sigemptyset (&none);
    sigfillset (&all);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setsigdefault (&attributes, &all);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    Started started;
    started.errFile = errFile;
    if (posix_spawnp (&started.pid, argv[0], &actions, &attributes, argv.data(), environ) != 0)
        started.pid = -1;
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    close (pipeEnds[1]);
    started.out = pipeEnds[0];
    return started;
}

inline Finished run (const juce::StringArray& command, const juce::File& errFile) { return start (command, errFile).finish(); }

// What a folder holds, one "name:type" an entry (f file, l link, d folder, p FIFO, c character
// device, s socket), sorted and joined by spaces; hidden entries included.
inline juce::String listing (const juce::File& folder)
{
    juce::StringArray entries;
    const auto path = folder.getFullPathName().toStdString();
    if (auto* dir = opendir (path.c_str()))
    {
        while (const auto* entry = readdir (dir))
        {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            struct stat st = {};
            lstat ((path + "/" + name).c_str(), &st);
            // clang-format off
            const char type = S_ISLNK (st.st_mode) ? 'l' : S_ISDIR (st.st_mode) ? 'd' : S_ISFIFO (st.st_mode) ? 'p'
                            : S_ISCHR (st.st_mode) ? 'c' : S_ISSOCK (st.st_mode) ? 's' : 'f';
            // clang-format on
            entries.add (juce::String::fromUTF8 (name.c_str()) + ":" + juce::String::charToString (type));
        }
        closedir (dir);
    }
    entries.sort (false);
    return entries.joinIntoString (" ");
}
} // namespace process_support
