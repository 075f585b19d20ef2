#include "standalone/RunningInstance.h"

#include "TestSupport.h"

#include <cstdlib>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
// A scratch folder with a runtime folder of the given mode in it, XDG_RUNTIME_DIR naming that
// while it lives and as it was after; the settings file is KVARN.settings beside it.
struct RuntimeFolder
{
    testing_support::ScratchFolder scratch;
    juce::File folder = scratch.dir.getChildFile ("run");
    juce::File settings = scratch.dir.getChildFile ("KVARN.settings");
    juce::String before = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", "\x01");

    explicit RuntimeFolder (mode_t mode)
    {
        folder.createDirectory();
        ::chmod (folder.getFullPathName().toRawUTF8(), mode);
        ::setenv ("XDG_RUNTIME_DIR", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~RuntimeFolder()
    {
        if (before == "\x01")
            ::unsetenv ("XDG_RUNTIME_DIR");
        else
            ::setenv ("XDG_RUNTIME_DIR", before.toRawUTF8(), 1);
    }
};

// Sends `request` whole to the socket at `path` and returns what comes back before it closes.
std::string ask (const juce::String& path, const std::string& request)
{
    const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy (address.sun_path, path.toRawUTF8(), sizeof (address.sun_path) - 1);
    std::string answer;
    if (::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof address) == 0)
    {
        (void) ::send (fd, request.data(), request.size(), MSG_NOSIGNAL);
        ::shutdown (fd, SHUT_WR);
        char buffer[64];
        for (ssize_t got; (got = ::read (fd, buffer, sizeof buffer)) > 0;)
            answer.append (buffer, static_cast<size_t> (got));
    }
    ::close (fd);
    return answer;
}

mode_t modeOf (const juce::String& path)
{
    struct stat status
    {
    };
    return ::lstat (path.toRawUTF8(), &status) == 0 ? (status.st_mode & 07777) : 0;
}
} // namespace

// The first start holds the place, a later one hands its request over; once the first has gone
// the place is free again, whatever it left behind.
TEST (RunningInstance, TheFirstStartListensAndALaterOneHandsOver)
{
    const RuntimeFolder runtime (0700);
    const auto& settings = runtime.settings;

    {
        RunningInstance first (settings);
        ASSERT_EQ (first.start ({}), RunningInstance::Outcome::first) << first.problem;
        first.listen ([] (const juce::String&) {});
        EXPECT_TRUE (first.socketPath().startsWith (runtime.folder.getFullPathName() + "/kvarn-")) << first.socketPath();
        EXPECT_EQ (modeOf (first.socketPath()), 0600u);

        RunningInstance later (settings);
        EXPECT_EQ (later.start ("/home/someone/Bass.kvarn"), RunningInstance::Outcome::handedOver) << later.problem;
        RunningInstance elsewhere (runtime.scratch.dir.getChildFile ("other/KVARN.settings"));
        EXPECT_EQ (elsewhere.start ({}), RunningInstance::Outcome::first) << "another home is another instrument";
    }
    RunningInstance next (settings);
    EXPECT_EQ (next.start ({}), RunningInstance::Outcome::first) << next.problem;
}

// Only a whole request of its few forms is taken; anything else gets no answer.
TEST (RunningInstance, TakesOnlyWellFormedBoundedRequests)
{
    const RuntimeFolder runtime (0700);
    RunningInstance first (runtime.settings);
    ASSERT_EQ (first.start ({}), RunningInstance::Outcome::first) << first.problem;
    first.listen ([] (const juce::String&) {});

    struct Request
    {
        std::string text;
        bool taken;
    };
    const std::string longPath = "/" + std::string (RunningInstance::kLongestMessage, 'a');
    const Request requests[] = {
        { "KVARN 1\nopen\n/home/someone/Bass.kvarn\n", true },
        { "KVARN 1\nopen\n/with\nnew line.kvarn\n", true },
        { "KVARN 1\nfront\n", true },
        { "KVARN 2\nfront\n", false },
        { "KVARN 1\nopen\nBass.kvarn\n", false },
        { "KVARN 1\nopen\n/home/someone/Bass.kvarn", false },
        { std::string ("KVARN 1\nopen\n/a\0b.kvarn\n", 23), false },
        { "KVARN 1\nopen\n/\xff\xfe.kvarn\n", false },
        { "KVARN 1\nopen\n" + longPath + "\n", false },
        { "KVARN 1\nrm -rf\n", false },
        { "", false },
    };
    for (const auto& request : requests)
        EXPECT_EQ (ask (first.socketPath(), request.text), request.taken ? "ok\n" : "") << request.text.substr (0, 60);
}

// A runtime folder others could enter is not used: the socket goes to a folder of the user's own.
TEST (RunningInstance, UsesOnlyAFolderClosedToOthers)
{
    const RuntimeFolder runtime (0755);
    RunningInstance instance (runtime.settings);
    EXPECT_EQ (instance.start ({}), RunningInstance::Outcome::first) << instance.problem;
    const auto own = "/tmp/kvarn-" + juce::String (static_cast<int> (::getuid()));
    EXPECT_TRUE (instance.socketPath().startsWith (own + "/")) << instance.socketPath();
    EXPECT_EQ (modeOf (own), static_cast<mode_t> (0700));
}
