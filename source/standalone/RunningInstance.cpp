#include "standalone/RunningInstance.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
// A request: this first line, then "open" and the path, or "front". The answer is one line.
constexpr const char* kGreeting = "KVARN 1\n";
constexpr const char* kOpen = "open\n";
constexpr const char* kFront = "front\n";
constexpr const char* kTaken = "ok\n";

constexpr int kAnswerMilliseconds = 5000;   // how long a later start waits for the running one
constexpr int kReadMilliseconds = 1000;     // how long the running one waits for a request to arrive whole
constexpr int kStartingMilliseconds = 3000; // a KVARN that holds the lock may not listen yet

// A folder only this user can enter: theirs, not a link, closed to group and others.
bool isPrivateFolder (const juce::String& path)
{
    struct stat status
    {
    };
    return path.startsWithChar ('/') && ::lstat (path.toRawUTF8(), &status) == 0 && S_ISDIR (status.st_mode)
        && status.st_uid == ::getuid() && (status.st_mode & 077) == 0;
}

bool fillAddress (const juce::String& path, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    const auto* text = path.toRawUTF8();
    if (std::strlen (text) >= sizeof (address.sun_path))
        return false;
    std::strcpy (address.sun_path, text);
    return true;
}

// Waits up to `milliseconds` for fd to be readable.
bool readable (int fd, int milliseconds)
{
    pollfd waiting { fd, POLLIN, 0 };
    int ready;
    do
        ready = ::poll (&waiting, 1, milliseconds);
    while (ready < 0 && errno == EINTR);
    return ready > 0;
}

// Reads until the other end stops writing, the deadline passes or more than `most` bytes come.
// False unless it ended whole within the bound.
bool readAll (int fd, int most, int milliseconds, std::string& text)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);
    char buffer[1024];
    for (;;)
    {
        const auto now = juce::Time::getMillisecondCounter();
        if (now >= deadline || ! readable (fd, static_cast<int> (deadline - now)))
            return false;
        const auto got = ::read (fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        text.append (buffer, static_cast<size_t> (got));
        if (text.size() > static_cast<size_t> (most))
            return false;
    }
}

bool writeAll (int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size())
    {
        const auto wrote = ::send (fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += static_cast<size_t> (wrote);
    }
    return true;
}

// The path of a request, "" for "front"; false for anything that is no request.
bool parse (const std::string& text, juce::String& path)
{
    const std::string greeting (kGreeting), open (kOpen), front (kFront);
    if (text.compare (0, greeting.size(), greeting) != 0)
        return false;
    const auto rest = text.substr (greeting.size());
    if (rest == front)
    {
        path = {};
        return true;
    }
    if (rest.compare (0, open.size(), open) != 0 || rest.size() < open.size() + 2 || rest.back() != '\n')
        return false;
    const auto file = rest.substr (open.size(), rest.size() - open.size() - 1);
    if (file.front() != '/' || file.find ('\0') != std::string::npos || ! juce::CharPointer_UTF8::isValidString (file.c_str(), static_cast<int> (file.size())))
        return false;
    path = juce::String::fromUTF8 (file.data(), static_cast<int> (file.size()));
    return true;
}
} // namespace

// Answers later starts on a thread of its own, so that a dialog of the running window never keeps
// them waiting; what they ask goes to the message thread.
struct RunningInstance::Listener : juce::Thread
{
    Listener (int socket, Receive then) : Thread ("KVARN instance"), fd (socket), receive (std::move (then))
    {
        if (::pipe2 (wake, O_CLOEXEC) != 0)
            wake[0] = wake[1] = -1;
    }

    ~Listener() override
    {
        signalThreadShouldExit();
        if (wake[1] >= 0)
            (void) ::write (wake[1], "x", 1);
        stopThread (2000);
        for (int end : wake)
            if (end >= 0)
                ::close (end);
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            pollfd waiting[2] { { fd, POLLIN, 0 }, { wake[0], POLLIN, 0 } };
            if (::poll (waiting, wake[0] >= 0 ? 2 : 1, 500) <= 0 || threadShouldExit())
                continue;
            const int connection = ::accept4 (fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0)
            {
                answer (connection);
                ::close (connection);
            }
        }
    }

    void answer (int connection)
    {
        ucred peer {};
        socklen_t size = sizeof peer;
        if (::getsockopt (connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid())
            return;
        std::string text;
        juce::String path;
        if (! readAll (connection, kLongestMessage, kReadMilliseconds, text) || ! parse (text, path))
            return;
        writeAll (connection, kTaken);
        juce::MessageManager::callAsync ([then = receive, path] { then (path); });
    }

    int fd;
    int wake[2] { -1, -1 };
    Receive receive;
};

RunningInstance::RunningInstance (const juce::File& settingsFile)
    : name ("kvarn-" + juce::String::toHexString (settingsFile.getFullPathName().hashCode64()))
{
}

RunningInstance::~RunningInstance()
{
    listener.reset();
    if (socketFd >= 0)
    {
        ::close (socketFd);
        ::unlink (socketPath().toRawUTF8());
    }
    if (lockFd >= 0)
        ::close (lockFd);
}

juce::String RunningInstance::folder() const
{
    const auto runtime = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
    if (isPrivateFolder (runtime))
        return runtime;
    const auto own = "/tmp/kvarn-" + juce::String (static_cast<juce::int64> (::getuid()));
    ::mkdir (own.toRawUTF8(), 0700);
    return isPrivateFolder (own) ? own : juce::String();
}

juce::String RunningInstance::socketPath() const
{
    const auto place = folder();
    return place.isEmpty() ? juce::String() : place + "/" + name + ".socket";
}

RunningInstance::Outcome RunningInstance::start (const juce::String& path)
{
    const auto place = folder();
    sockaddr_un address {};
    if (place.isEmpty() || ! fillAddress (socketPath(), address))
    {
        problem = "no private folder for the socket that keeps KVARN to one instrument (XDG_RUNTIME_DIR, /tmp/kvarn-UID)";
        return Outcome::alone;
    }

    // The lock says who runs; it goes with its process, however that ends.
    lockFd = ::open ((place + "/" + name + ".lock").toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    struct stat status
    {
    };
    const juce::String unusable = lockFd < 0 || ::fstat (lockFd, &status) != 0 ? juce::String (std::strerror (errno))
                                : ! S_ISREG (status.st_mode)                   ? juce::String ("it is not a plain file")
                                : status.st_uid != ::getuid()                  ? juce::String ("it belongs to another user")
                                                                               : juce::String();
    if (unusable.isNotEmpty())
    {
        problem = "cannot use the lock in " + place + ": " + unusable;
        if (lockFd >= 0)
            ::close (lockFd);
        lockFd = -1;
        return Outcome::alone;
    }
    if (::flock (lockFd, LOCK_EX | LOCK_NB) == 0)
    {
        ::unlink (address.sun_path); // left by a KVARN that did not end cleanly
        socketFd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (socketFd < 0 || ::bind (socketFd, reinterpret_cast<const sockaddr*> (&address), sizeof address) != 0
            || ::chmod (address.sun_path, 0600) != 0 || ::listen (socketFd, 8) != 0)
        {
            problem = "cannot listen for later starts: " + juce::String (std::strerror (errno));
            if (socketFd >= 0)
                ::close (socketFd);
            socketFd = -1;
        }
        return Outcome::first;
    }
    ::close (lockFd);
    lockFd = -1;

    std::string request (kGreeting);
    request += path.isEmpty() ? std::string (kFront) : kOpen + path.toStdString() + "\n";
    if (request.size() > static_cast<size_t> (kLongestMessage))
    {
        problem = "the sound file's path is too long to hand to the running KVARN";
        return Outcome::unanswered;
    }

    // The running KVARN may be starting still: it listens soon after it takes the lock.
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (kStartingMilliseconds);
    for (;;)
    {
        const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof address) == 0)
        {
            std::string answer;
            const bool taken = writeAll (fd, request) && ::shutdown (fd, SHUT_WR) == 0
                            && readAll (fd, 16, kAnswerMilliseconds, answer) && answer == kTaken;
            ::close (fd);
            if (taken)
                return Outcome::handedOver;
            break;
        }
        if (fd >= 0)
            ::close (fd);
        if (juce::Time::getMillisecondCounter() >= deadline)
            break;
        juce::Thread::sleep (50);
    }
    problem = "a KVARN runs already with these settings but does not answer";
    return Outcome::unanswered;
}

void RunningInstance::listen (Receive receive)
{
    if (socketFd >= 0 && listener == nullptr)
    {
        listener = std::make_unique<Listener> (socketFd, std::move (receive));
        listener->startThread();
    }
}
