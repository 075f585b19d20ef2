// Where kvarn-render writes: every kind of output path, with the exit code and what is left on
// disk; interruptions and write errors. The programs run as processes in scratch folders.
#include "MidiBytes.h"
#include "ProcessSupport.h"
#include "TestSupport.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

#include <functional>
#include <thread>

namespace
{
using Scratch = testing_support::ScratchFolder;
namespace ps = process_support;
namespace mb = midi_bytes;

// A quarter of a second at 8 kHz: 2000 frames of 8 bytes after the 104-byte header.
const juce::StringArray kShort { "--rate", "8000", "--seconds", "0.25" };
constexpr size_t kShortBytes = 104 + 2000 * 8;

// Runs kvarn-render with its stderr kept in a folder of its own, so the scratch folder holds only
// what the test and the program put there.
struct RenderRun
{
    Scratch scratch, logs;

    RenderRun() { mb::write (file ("in.mid"), mb::join ({ mb::header (0, 1, 480), mb::track (mb::note (0, 480)) })); }

    juce::File file (const char* name) const { return scratch.dir.getChildFile (name); }

    juce::StringArray command (const juce::StringArray& args) const
    {
        juce::StringArray command { KVARN_RENDER_PATH };
        command.addArray (args);
        return command;
    }

    ps::Finished render (const juce::StringArray& args) const { return ps::run (command (args), logs.dir.getChildFile ("err")); }

    ps::Finished renderShort (const juce::String& output) const
    {
        auto args = kShort;
        args.addArray ({ file ("in.mid").getFullPathName(), output });
        return render (args);
    }
};

bool isShortWav (const juce::File& file)
{
    juce::MemoryBlock bytes;
    return file.loadFileAsData (bytes) && bytes.getSize() == kShortBytes && std::memcmp (bytes.getData(), "RIFF", 4) == 0;
}

void expectOneLineNaming (const ps::Finished& run, const juce::String& path)
{
    EXPECT_TRUE (run.err.startsWith ("kvarn-render: '" + path + "'")) << run.err;
    EXPECT_EQ (run.err.trimEnd().indexOfChar ('\n'), -1) << run.err;
}

juce::String linkTarget (const juce::File& link)
{
    char target[4096];
    const auto n = readlink (link.getFullPathName().toRawUTF8(), target, sizeof (target));
    return n < 0 ? juce::String() : juce::String::fromUTF8 (target, static_cast<int> (n));
}

void makeLink (const juce::File& link, const char* target) { ASSERT_EQ (symlink (target, link.getFullPathName().toRawUTF8()), 0); }
} // namespace

TEST (OutputPath, EachKindOfPathIsWrittenThroughReplacedOrRefusedAsItsKindAsks)
{
    struct Case
    {
        const char* what;
        std::function<juce::String (const RenderRun&)> make; // sets the path up, returns the argument
        int exitCode;
        const char* left;
        std::function<void (const RenderRun&)> check;
    };
    const auto old = [] (const juce::File& f) { f.replaceWithText ("old"); };
    const auto stillOld = [] (const juce::File& f) { EXPECT_EQ (f.loadFileAsString(), "old") << f.getFileName(); };
    const auto midiKept = [] (const RenderRun& r) { EXPECT_EQ (r.file ("in.mid").getSize(), 14 + 8 + 13) << "the MIDI file changed"; };

    // clang-format off
    const Case cases[] = {
        { "a new file", [] (const RenderRun& r) { return r.file ("out.wav").getFullPathName(); }, 0, "in.mid:f out.wav:f",
          [] (const RenderRun& r) { EXPECT_TRUE (isShortWav (r.file ("out.wav"))); } },
        { "an existing file", [&] (const RenderRun& r) { old (r.file ("out.wav")); return r.file ("out.wav").getFullPathName(); }, 0,
          "in.mid:f out.wav:f", [] (const RenderRun& r) { EXPECT_TRUE (isShortWav (r.file ("out.wav"))); } },
        { "a link to a file", [&] (const RenderRun& r) { old (r.file ("target.wav")); makeLink (r.file ("link.wav"), "target.wav");
                                                        return r.file ("link.wav").getFullPathName(); }, 0,
          "in.mid:f link.wav:l target.wav:f",
          [] (const RenderRun& r) { EXPECT_TRUE (isShortWav (r.file ("target.wav"))); EXPECT_EQ (linkTarget (r.file ("link.wav")), "target.wav"); } },
        { "a link to a new file", [] (const RenderRun& r) { makeLink (r.file ("link.wav"), "made.wav"); return r.file ("link.wav").getFullPathName(); }, 0,
          "in.mid:f link.wav:l made.wav:f", [] (const RenderRun& r) { EXPECT_TRUE (isShortWav (r.file ("made.wav"))); } },
        { "a link into a missing folder", [] (const RenderRun& r) { makeLink (r.file ("link.wav"), "missing/out.wav"); return r.file ("link.wav").getFullPathName(); }, 2,
          "in.mid:f link.wav:l", {} },
        { "a missing folder", [] (const RenderRun& r) { return r.file ("missing").getChildFile ("out.wav").getFullPathName(); }, 2, "in.mid:f", {} },
        { "an empty folder", [] (const RenderRun& r) { r.file ("out.wav").createDirectory(); return r.file ("out.wav").getFullPathName(); }, 2,
          "in.mid:f out.wav:d", [] (const RenderRun& r) { EXPECT_EQ (ps::listing (r.file ("out.wav")), ""); } },
        { "a full folder", [&] (const RenderRun& r) { r.file ("out").createDirectory(); old (r.file ("out").getChildFile ("keep"));
                                                     return r.file ("out").getFullPathName(); }, 2,
          "in.mid:f out:d", [&] (const RenderRun& r) { stillOld (r.file ("out").getChildFile ("keep")); } },
        { "the input", [] (const RenderRun& r) { return r.file ("in.mid").getFullPathName(); }, 2, "in.mid:f", midiKept },
        { "a link to the input", [] (const RenderRun& r) { makeLink (r.file ("same.mid"), "in.mid"); return r.file ("same.mid").getFullPathName(); }, 2,
          "in.mid:f same.mid:l", midiKept },
        { "a socket", [] (const RenderRun& r) {
              const auto path = r.file ("socket").getFullPathName().toStdString();
              sockaddr_un address {};
              address.sun_family = AF_UNIX;
              std::strncpy (address.sun_path, path.c_str(), sizeof (address.sun_path) - 1);
              const int s = socket (AF_UNIX, SOCK_STREAM, 0);
              EXPECT_EQ (bind (s, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
              close (s);
              return r.file ("socket").getFullPathName(); }, 2, "in.mid:f socket:s", {} },
    };
    // clang-format on
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const RenderRun r;
        const auto path = c.make (r);
        const auto run = r.renderShort (path);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.err;
        EXPECT_EQ (ps::listing (r.scratch.dir), c.left);
        if (c.exitCode != 0)
            expectOneLineNaming (run, path);
        else
            EXPECT_EQ (run.err, "");
        if (c.check)
            c.check (r);
    }
}

TEST (OutputPath, StandardOutputAndAFifoGetTheSameBytesAsAFile)
{
    // Without --seconds or --tail the length is only known at the end: a stream, which cannot go
    // back to the header, must still get it right first.
    const RenderRun r;
    const auto in = r.file ("in.mid").getFullPathName();
    ASSERT_EQ (r.render ({ "--rate", "8000", in, r.file ("file.wav").getFullPathName() }).exitCode, 0);
    juce::MemoryBlock expected;
    ASSERT_TRUE (r.file ("file.wav").loadFileAsData (expected));
    ASSERT_GT (expected.getSize(), 104u);

    const auto piped = r.render ({ "--rate", "8000", in, "-" });
    EXPECT_EQ (piped.exitCode, 0) << piped.err;
    EXPECT_TRUE (piped.out == expected);

    const auto fifo = r.file ("fifo");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    juce::MemoryBlock received;
    std::thread reader ([&] {
        const int fd = open (fifo.getFullPathName().toRawUTF8(), O_RDONLY);
        char buffer[65536];
        for (ssize_t n; fd >= 0 && (n = read (fd, buffer, sizeof (buffer))) > 0;)
            received.append (buffer, static_cast<size_t> (n));
        if (fd >= 0)
            close (fd);
    });
    const auto streamed = r.render ({ "--rate", "8000", in, fifo.getFullPathName() });
    // Should the program never have opened the FIFO, this lets the reader go.
    if (const int fd = open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); fd >= 0)
        close (fd);
    reader.join();
    EXPECT_EQ (streamed.exitCode, 0) << streamed.err;
    EXPECT_TRUE (received == expected) << received.getSize() << " bytes";
    EXPECT_EQ (ps::listing (r.scratch.dir), juce::String ("fifo:p file.wav:f in.mid:f"));
}

TEST (OutputPath, CharacterDevicesAreWrittenIntoAndNeverReplaced)
{
    // Copies of the null and full devices, made in the scratch folder: the real ones stay untouched.
    const RenderRun r;
    const auto null = r.file ("null"), full = r.file ("full");
    // clang-format off
    const auto made = [] (const juce::File& f, int minor)
    {
        const auto path = f.getFullPathName().toRawUTF8();
        if (mknod (path, S_IFCHR | 0666, makedev (1u, static_cast<unsigned> (minor))) != 0)
            return false;
        const int fd = open (path, O_WRONLY); // a file system mounted nodev refuses to open it
        if (fd >= 0)
            close (fd);
        return fd >= 0;
    };
    // clang-format on
    if (! made (null, 3) || ! made (full, 7))
        GTEST_SKIP() << "cannot make and open character devices here (needs root and a file system without nodev)";

    auto run = r.renderShort (null.getFullPathName());
    EXPECT_EQ (run.exitCode, 0) << run.err;
    run = r.renderShort (full.getFullPathName());
    EXPECT_EQ (run.exitCode, 2);
    EXPECT_EQ (run.err, "kvarn-render: cannot write '" + full.getFullPathName() + "': No space left on device\n");
    EXPECT_EQ (ps::listing (r.scratch.dir), juce::String ("full:c in.mid:f null:c"));
}

TEST (OutputPath, TheSavedStateFollowsTheSameRule)
{
    const RenderRun r;
    r.file ("state").createDirectory();
    auto run = r.render ({ "--save-state", r.file ("state").getFullPathName(), "--seconds", "0", r.file ("out.wav").getFullPathName() });
    EXPECT_EQ (run.exitCode, 2);
    EXPECT_TRUE (run.err.contains ("'" + r.file ("state").getFullPathName() + "' is a folder")) << run.err;
    EXPECT_EQ (ps::listing (r.scratch.dir), juce::String ("in.mid:f state:d"));

    makeLink (r.file ("link.bin"), "saved.bin");
    run = r.render ({ "--save-state", r.file ("link.bin").getFullPathName(), "--seconds", "0", r.file ("out.wav").getFullPathName() });
    EXPECT_EQ (run.exitCode, 0) << run.err;
    EXPECT_EQ (r.file ("saved.bin").getSize(), 400);
    EXPECT_EQ (ps::listing (r.scratch.dir), juce::String ("in.mid:f link.bin:l out.wav:f saved.bin:f state:d"));

    // The state and the WAV in one place would leave only the WAV: refused, also through a link.
    const auto out = r.file ("out.wav").getFullPathName();
    // clang-format off
    const std::pair<juce::String, juce::String> clashes[] = {
        { out, out }, { r.file ("link.bin").getFullPathName(), r.file ("saved.bin").getFullPathName() }, { "-", "-" },
    };
    // clang-format on
    for (const auto& [state, wav] : clashes)
    {
        run = r.render ({ "--save-state", state, "--seconds", "0", wav });
        EXPECT_EQ (run.exitCode, 2) << state;
        EXPECT_EQ (run.err, "kvarn-render: --save-state '" + state + "' and the WAV would be written to one place\n");
        EXPECT_EQ (run.out.getSize(), 0u);
    }
    EXPECT_EQ (r.file ("saved.bin").getSize(), 400);
}

TEST (OutputPath, AnInterruptedRenderLeavesNothingBehindAndTheOldFileWhole)
{
    for (const int signal : { SIGINT, SIGTERM, SIGHUP })
    {
        SCOPED_TRACE (signal);
        const RenderRun r;
        r.file ("long.wav").replaceWithText ("old");
        auto started = ps::start (r.command ({ "--rate", "8000", "--seconds", "86400", r.file ("long.wav").getFullPathName() }),
                                  r.logs.dir.getChildFile ("err"));
        ASSERT_GT (started.pid, 0);
        // Waits until the temporary beside the output has grown, so the render is under way.
        for (int tries = 0; tries < 1000; ++tries)
        {
            const auto all = r.scratch.dir.findChildFiles (juce::File::findFiles, false, ".long.wav.*");
            if (! all.isEmpty() && all[0].getSize() > 100000)
                break;
            juce::Thread::sleep (10);
        }
        EXPECT_TRUE (ps::listing (r.scratch.dir).contains (".long.wav.")) << "no temporary appeared";
        kill (started.pid, signal);
        const auto run = started.finish();
        EXPECT_EQ (run.exitCode, 128 + signal);
        EXPECT_EQ (ps::listing (r.scratch.dir), juce::String ("in.mid:f long.wav:f"));
        EXPECT_EQ (r.file ("long.wav").loadFileAsString(), "old");
    }
}

TEST (OutputPath, AFailedWriteRemovesTheTemporaryAndSaysWhy)
{
    // A file size limit stands in for a full disk: the write fails with the system's reason.
    const RenderRun r;
    r.file ("out.wav").replaceWithText ("old");
    const auto run = ps::run ({ "sh", "-c", "ulimit -f 64 && exec \"$@\"", "sh", KVARN_RENDER_PATH, "--rate", "8000", "--seconds", "10",
                                r.file ("out.wav").getFullPathName() },
                              r.logs.dir.getChildFile ("err"));
    EXPECT_EQ (run.exitCode, 2);
    EXPECT_EQ (run.err, "kvarn-render: cannot write '" + r.file ("out.wav").getFullPathName() + "': File too large\n");
    EXPECT_EQ (ps::listing (r.scratch.dir), juce::String ("in.mid:f out.wav:f"));
    EXPECT_EQ (r.file ("out.wav").loadFileAsString(), "old");

    // A pipe whose reader has gone is a lost device too: the system's reason and status 2.
    const auto gone = ps::run ({ "bash", "-c", "\"$@\" | true; exit \"${PIPESTATUS[0]}\"", "bash", KVARN_RENDER_PATH, "--rate", "8000",
                                 "--seconds", "10", "-" },
                               r.logs.dir.getChildFile ("err"));
    EXPECT_EQ (gone.exitCode, 2);
    EXPECT_EQ (gone.err, "kvarn-render: cannot write '-': Broken pipe\n");
}
