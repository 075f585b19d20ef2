#pragma once

// An X server of the test program's own (Xvfb), started once on first use and gone with the
// program however it ends, so that no other test's window or pointer gets in the way. DISPLAY
// names it from then on. Forked here rather than started through ProcessSupport.h: only the
// forked child itself can ask to be ended with its parent.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace test_display
{
// On a server without a window manager: the atoms the framework takes from one, which its
// top-level windows need (WindowManagerAtoms.cpp, apart for Xlib's names).
void makeWindowManagerAtoms();

class PrivateServer
{
public:
    // Whether the server runs and DISPLAY names it.
    static bool start()
    {
        static PrivateServer server;
        return server.running;
    }

    // A server apart from the program's own one, named in DISPLAY from then on, for a test that
    // ends it while connections to it stay open, as when a server crashes.
    PrivateServer()
    {
        int pipe[2];
        if (::pipe (pipe) != 0)
            return;
        pid = fork();
        if (pid == 0)
        {
            prctl (PR_SET_PDEATHSIG, SIGTERM); // the server goes with the test, however it ends
            ::close (pipe[0]);
            if (pipe[1] != 3)
            {
                dup2 (pipe[1], 3);
                ::close (pipe[1]);
            }
            const int quiet = ::open ("/dev/null", O_WRONLY);
            dup2 (quiet, 2);
            execlp ("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0", "1600x1200x24", static_cast<char*> (nullptr));
            _exit (127);
        }
        ::close (pipe[1]);
        std::string number;
        pollfd wait { pipe[0], POLLIN, 0 };
        char c = 0;
        while (pid > 0 && poll (&wait, 1, 10000) == 1 && ::read (pipe[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close (pipe[0]);
        if (number.empty())
            return;
        setenv ("DISPLAY", (":" + number).c_str(), 1);
        running = true;
    }

    ~PrivateServer()
    {
        if (pid > 0)
        {
            kill (pid, SIGTERM);
            waitpid (pid, nullptr, 0);
        }
    }

    PrivateServer (const PrivateServer&) = delete;
    PrivateServer& operator= (const PrivateServer&) = delete;

    bool isRunning() const { return running; }

    // The server killed at once, its clients left holding their connections.
    void end()
    {
        if (pid > 0)
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
        pid = -1;
    }

private:
    pid_t pid = -1;
    bool running = false;
};
} // namespace test_display
