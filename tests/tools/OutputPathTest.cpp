// Where kvarn-render writes: every kind of output path, with the exit code and what is left on
// disk; interruptions and write errors. The programs run as processes in scratch folders.
#include "MidiBytes.h"
#include "RenderProcess.h"
#include "WavLayout.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

#include <functional>
#include <thread>

namespace
{
using testing_support::listing;
namespace ps = process_support;
namespace mb = midi_bytes;

// A quarter of a second at 8 kHz: 2000 frames of 8 bytes after the header.
const juce::StringArray kShort { "--rate", "8000", "--seconds", "0.25" };
// Both WAV checks below compare a file's size with this exact number, so a change to the rate, the
// length or the sample format in kShort has to be matched here.
constexpr size_t kShortBytes = kWavHeaderBytes + 2000 * 8;

// kvarn-render's files in the scratch folder, which holds only what the test and the program put
// there, and one MIDI file to render.
struct RenderRun : RenderProcess
{
    // Runs before each test body, so in.mid is present from the start and the folder listings
    // expected below include it as "in.mid:f".
    RenderRun() { mb::write (file ("in.mid"), mb::join ({ mb::header (0, 1, 480), mb::track (mb::note (0, 480)) })); }

    // Works on a copy of the shared options and puts the input before the output, the order the
    // program takes its two paths in. The caller gets the exit code and stderr and makes its own
    // checks.
    ps::Finished renderShort (const juce::String& output) const
    {
        auto args = kShort;
        args.addArray ({ file ("in.mid").getFullPathName(), output });
        return run (args);
    }
};

// The start of a WAV that an earlier render left, which a render may replace.
const std::string kOldWav ("RIFF\x04\x00\x00\x00WAVE", 12);

void writeBytes (const juce::File& file, const std::string& bytes) { file.replaceWithData (bytes.data(), bytes.size()); }

// A file that is missing or cannot be read gives an empty string, so comparing with known content
// then fails. The size is passed on because the content may hold zero bytes.
std::string bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

// The checks stop at the first failure, so memcmp runs only on a block known to be long enough.
// Loading follows links, so a link to a good WAV would pass as well; tests that care about the
// link itself also look at the listing.
bool isShortWav (const juce::File& file)
{
    juce::MemoryBlock bytes;
    return file.loadFileAsData (bytes) && bytes.getSize() == kShortBytes && std::memcmp (bytes.getData(), "RIFF", 4) == 0;
}

// The path must appear exactly as it was given on the command line, even where it is a link. The
// closing newline is trimmed first, so a newline found after that means a second line of output.
void expectOneLineNaming (const ps::Finished& run, const juce::String& path)
{
    EXPECT_TRUE (run.err.startsWith ("kvarn-render: '" + path + "'")) << run.err;
    EXPECT_EQ (run.err.trimEnd().indexOfChar ('\n'), -1) << run.err;
}

// readlink writes no terminating zero, so the string is built from the returned length. A path
// that is not a link gives an empty string, which shows when a render has replaced the link by a
// file.
juce::String linkTarget (const juce::File& link)
{
    char target[4096];
    const auto n = readlink (link.getFullPathName().toRawUTF8(), target, sizeof (target));
    return n < 0 ? juce::String() : juce::String::fromUTF8 (target, static_cast<int> (n));
}

// A relative target is resolved from the link's own folder and need not exist yet. A failed ASSERT
// here returns from this helper alone, and the calling test goes on.
void makeLink (const juce::File& link, const char* target) { ASSERT_EQ (symlink (target, link.getFullPathName().toRawUTF8()), 0); }
} // namespace

// Each row sets up one kind of path, renders to it and compares four things: the exit code, the
// folder's listing, stderr and, where the row has a check, the content.
TEST (OutputPath, EachKindOfPathIsWrittenThroughReplacedOrRefusedAsItsKindAsks)
{
    struct Case
    {
        const char* what;
        std::function<juce::String (const RenderRun&)> make; // sets the path up, returns the argument
        // Also decides what stderr must hold: nothing for 0, one line naming the path for anything
        // else.
        int exitCode;
        // The listing expected afterwards, in name order, each name with a letter for its kind: f
        // file, l link, d folder, s socket. A leftover temporary would show up here as an extra
        // name.
        const char* left;
        // May be empty, where the exit code, the listing and stderr already say enough.
        std::function<void (const RenderRun&)> check;
    };
    const auto old = [] (const juce::File& f) { writeBytes (f, kOldWav); };
    const auto stillOld = [] (const juce::File& f) { EXPECT_EQ (bytesOf (f), kOldWav) << f.getFileName(); };
    // 14 bytes of header chunk, 8 of track chunk header and 13 of track data make 35. A WAV
    // written over the input would have the size of kShortBytes instead.
    const auto midiKept = [] (const RenderRun& r) { EXPECT_EQ (r.file ("in.mid").getSize(), 14 + 8 + 13) << "the MIDI file changed"; };

    // clang-format off
    const Case cases[] = {
        { "a new file", [] (const RenderRun& r) { return r.file ("out.wav").getFullPathName(); }, 0, "in.mid:f out.wav:f",
          [] (const RenderRun& r) { EXPECT_TRUE (isShortWav (r.file ("out.wav"))); } },
        { "an existing WAV", [&] (const RenderRun& r) { old (r.file ("out.wav")); return r.file ("out.wav").getFullPathName(); }, 0,
          "in.mid:f out.wav:f", [] (const RenderRun& r) { EXPECT_TRUE (isShortWav (r.file ("out.wav"))); } },
        { "a link to a file", [&] (const RenderRun& r) { old (r.file ("target.wav")); makeLink (r.file ("link.wav"), "target.wav");
                                                        // The link's path is returned, not the target's, so
                                                        // the program itself has to follow it: the new bytes
                                                        // must land in target.wav while link.wav stays a
                                                        // link.
                                                        return r.file ("link.wav").getFullPathName(); }, 0,
          "in.mid:f link.wav:l target.wav:f",
          [] (const RenderRun& r) { EXPECT_TRUE (isShortWav (r.file ("target.wav"))); EXPECT_EQ (linkTarget (r.file ("link.wav")), "target.wav"); } },
        { "a link to a new file", [] (const RenderRun& r) { makeLink (r.file ("link.wav"), "made.wav"); return r.file ("link.wav").getFullPathName(); }, 0,
          "in.mid:f link.wav:l made.wav:f", [] (const RenderRun& r) { EXPECT_TRUE (isShortWav (r.file ("made.wav"))); } },
        { "a link into a missing folder", [] (const RenderRun& r) { makeLink (r.file ("link.wav"), "missing/out.wav"); return r.file ("link.wav").getFullPathName(); }, 2,
          "in.mid:f link.wav:l", {} },
        { "a missing folder", [] (const RenderRun& r) { return r.file ("missing").getChildFile ("out.wav").getFullPathName(); }, 2, "in.mid:f", {} },
        { "an empty folder", [] (const RenderRun& r) { r.file ("out.wav").createDirectory(); return r.file ("out.wav").getFullPathName(); }, 2,
          "in.mid:f out.wav:d", [] (const RenderRun& r) { EXPECT_EQ (listing (r.file ("out.wav")), ""); } },
        { "a full folder", [&] (const RenderRun& r) { r.file ("out").createDirectory(); old (r.file ("out").getChildFile ("keep"));
                                                     return r.file ("out").getFullPathName(); }, 2,
          "in.mid:f out:d", [&] (const RenderRun& r) { stillOld (r.file ("out").getChildFile ("keep")); } },
        { "the input", [] (const RenderRun& r) { return r.file ("in.mid").getFullPathName(); }, 2, "in.mid:f", midiKept },
        { "a link to the input", [] (const RenderRun& r) { makeLink (r.file ("same.mid"), "in.mid"); return r.file ("same.mid").getFullPathName(); }, 2,
          "in.mid:f same.mid:l", midiKept },
        { "a socket", [] (const RenderRun& r) {
              const auto path = r.file ("socket").getFullPathName().toStdString();
              // Zeroing the whole address matters for the copy below: it fills at most all but the
              // last byte of sun_path, so the name always ends in a zero.
              sockaddr_un address {};
              address.sun_family = AF_UNIX;
              std::strncpy (address.sun_path, path.c_str(), sizeof (address.sun_path) - 1);
              const int s = socket (AF_UNIX, SOCK_STREAM, 0);
              EXPECT_EQ (bind (s, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
              // bind has made the entry in the folder, and closing the descriptor does not remove
              // it, so the program still finds a socket at this path.
              close (s);
              return r.file ("socket").getFullPathName(); }, 2, "in.mid:f socket:s", {} },
    };
    // clang-format on
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new folder for each row, so the listing shows what this row and its render left and
        // nothing from the row before.
        const RenderRun r;
        // The setup has to come before the render and use the same folder, since the returned path
        // points into it.
        const auto path = c.make (r);
        const auto run = r.renderShort (path);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.err;
        EXPECT_EQ (listing (r.scratch.dir), c.left);
        if (c.exitCode != 0)
            expectOneLineNaming (run, path);
        else
            EXPECT_EQ (run.err, "");
        // Calling an empty std::function would throw, so rows without a check are passed over.
        if (c.check)
            c.check (r);
    }
}

// The file rendered first is the reference; the same render then goes to a pipe and to a FIFO, and
// both must give identical bytes, header included.
TEST (OutputPath, StandardOutputAndAFifoGetTheSameBytesAsAFile)
{
    // Without --seconds or --tail the length is only known at the end: a stream, which cannot go
    // back to the header, must still get it right first.
    const RenderRun r;
    const auto in = r.file ("in.mid").getFullPathName();
    ASSERT_EQ (r.run ({ "--rate", "8000", in, r.file ("file.wav").getFullPathName() }).exitCode, 0);
    juce::MemoryBlock expected;
    ASSERT_TRUE (r.file ("file.wav").loadFileAsData (expected));
    // Rules out a reference that is only a header, against which the comparisons below would say
    // nothing about the audio.
    ASSERT_GT (expected.getSize(), kWavHeaderBytes);

    const auto piped = r.run ({ "--rate", "8000", in, "-" });
    EXPECT_EQ (piped.exitCode, 0) << piped.err;
    EXPECT_TRUE (piped.out == expected);

    const auto fifo = r.file ("fifo");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    juce::MemoryBlock received;
    // Opening a FIFO blocks until the other end is opened too, and run returns only when the
    // program has ended. The reader therefore needs its own thread, started before the render.
    // read returns 0 once the last writer has closed, which ends the loop.
    std::thread reader ([&] {
        const int fd = open (fifo.getFullPathName().toRawUTF8(), O_RDONLY);
        char buffer[65536];
        for (ssize_t n; fd >= 0 && (n = read (fd, buffer, sizeof (buffer))) > 0;)
            received.append (buffer, static_cast<size_t> (n));
        if (fd >= 0)
            close (fd);
    });
    const auto streamed = r.run ({ "--rate", "8000", in, fifo.getFullPathName() });
    // Should the program never have opened the FIFO, this lets the reader go.
    if (const int fd = open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); fd >= 0)
        close (fd);
    // The nonblocking open above fails at once if no reader is left, so it cannot hang; if the
    // reader is still waiting, the open and close give it an end of file. Only after the join may
    // this thread look at received.
    reader.join();
    EXPECT_EQ (streamed.exitCode, 0) << streamed.err;
    EXPECT_TRUE (received == expected) << received.getSize() << " bytes";
    // The "p" shows that the FIFO was written into and not replaced by an ordinary file.
    EXPECT_EQ (listing (r.scratch.dir), juce::String ("fifo:p file.wav:f in.mid:f"));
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
        // On Linux major number 1 with minor 3 is the null device and with minor 7 the full
        // device. mknod fails without the needed privilege, and the test is then skipped instead
        // of failing.
        if (mknod (path, S_IFCHR | 0666, makedev (1u, static_cast<unsigned> (minor))) != 0)
            return false;
        const int fd = open (path, O_WRONLY); // a file system mounted nodev refuses to open it
        if (fd >= 0)
            close (fd);
        // The descriptor is already closed; only its number is looked at, to say whether the
        // device could be opened.
        return fd >= 0;
    };
    // clang-format on
    if (! made (null, 3) || ! made (full, 7))
        GTEST_SKIP() << "cannot make and open character devices here (needs root and a file system without nodev)";

    auto run = r.renderShort (null.getFullPathName());
    EXPECT_EQ (run.exitCode, 0) << run.err;
    // The full device accepts the open and fails each write for lack of space, so this reaches the
    // error path of writing, not that of opening.
    run = r.renderShort (full.getFullPathName());
    EXPECT_EQ (run.exitCode, 2);
    EXPECT_EQ (run.err, "kvarn-render: cannot write '" + full.getFullPathName() + "': No space left on device\n");
    // Both entries are still "c": neither a successful nor a failed render put an ordinary file in
    // a device's place.
    EXPECT_EQ (listing (r.scratch.dir), juce::String ("full:c in.mid:f null:c"));
}

TEST (OutputPath, TheSavedStateFollowsTheSameRule)
{
    const RenderRun r;
    r.file ("state").createDirectory();
    auto run = r.run ({ "--save-state", r.file ("state").getFullPathName(), "--seconds", "0", r.file ("out.wav").getFullPathName() });
    EXPECT_EQ (run.exitCode, 2);
    EXPECT_TRUE (run.err.contains ("'" + r.file ("state").getFullPathName() + "' is a folder")) << run.err;
    // There is no out.wav either: a state path that is refused stops the whole run, not just the
    // saving of the state.
    EXPECT_EQ (listing (r.scratch.dir), juce::String ("in.mid:f state:d"));

    // The target does not exist yet, so the state has to be created through the link, as a WAV is
    // in the table of the first test.
    makeLink (r.file ("link.bin"), "saved.bin");
    run = r.run ({ "--save-state", r.file ("link.bin").getFullPathName(), "--seconds", "0", r.file ("out.wav").getFullPathName() });
    EXPECT_EQ (run.exitCode, 0) << run.err;
    EXPECT_EQ (r.file ("saved.bin").getSize(), 400);
    EXPECT_EQ (listing (r.scratch.dir), juce::String ("in.mid:f link.bin:l out.wav:f saved.bin:f state:d"));

    // The state and the WAV in one new file would leave only the WAV: refused, also through a link.
    makeLink (r.file ("new.link"), "new");
    const auto both = r.file ("new").getFullPathName();
    // clang-format off
    const std::pair<juce::String, juce::String> clashes[] = {
        { both, both }, { r.file ("new.link").getFullPathName(), both }, { "-", "-" },
    };
    // clang-format on
    for (const auto& [state, wav] : clashes)
    {
        // The three pairs are one path given twice, a link and its target, and standard output for
        // both. At this point neither "new" nor anything behind new.link exists, so the clash has
        // to be found from the paths alone.
        run = r.run ({ "--save-state", state, "--seconds", "0", wav });
        EXPECT_EQ (run.exitCode, 2) << state;
        EXPECT_EQ (run.err, "kvarn-render: --save-state '" + state + "' and the WAV would be written to one place\n");
        // Matters most for the "-" pair: the refusal must come before a single byte of state or
        // WAV has gone out.
        EXPECT_EQ (run.out.getSize(), 0u);
    }
    EXPECT_EQ (r.file ("saved.bin").getSize(), 400);
    // new.link is still there but "new" is not, so none of the refused runs created the shared
    // target.
    EXPECT_EQ (listing (r.scratch.dir), juce::String ("in.mid:f link.bin:l new.link:l out.wav:f saved.bin:f state:d"));
}

TEST (OutputPath, AnInterruptedRenderLeavesNothingBehindAndTheOldFileWhole)
{
    for (const int signal : { SIGINT, SIGTERM, SIGHUP })
    {
        SCOPED_TRACE (signal);
        const RenderRun r;
        writeBytes (r.file ("long.wav"), kOldWav);
        // A day of audio at 8 kHz is 691,200,000 frames, about 5.5 GB at 8 bytes each, so the
        // render is still running when the signal arrives.
        auto started = ps::start (r.command ({ "--rate", "8000", "--seconds", "86400", r.file ("long.wav").getFullPathName() }),
                                  r.inLogs());
        // This must stop the test, not just record a failure: kill with a pid of 0 or -1 would
        // signal the test's own process group or every process it may reach.
        ASSERT_GT (started.pid, 0);
        // Waits until the temporary beside the output has grown, so the render is under way.
        for (int tries = 0; tries < 1000; ++tries)
        {
            // The temporary is a hidden file named after the output. The loop gives up after 1000
            // waits of 10 ms, about 10 seconds, and the check after it then reports that none
            // appeared.
            const auto all = r.scratch.dir.findChildFiles (juce::File::findFiles, false, ".long.wav.*");
            if (! all.isEmpty() && all[0].getSize() > 100000)
                break;
            juce::Thread::sleep (10);
        }
        EXPECT_TRUE (listing (r.scratch.dir).contains (".long.wav.")) << "no temporary appeared";
        kill (started.pid, signal);
        const auto run = started.finish();
        // The shell's convention for an end by signal: 130 for SIGINT, 143 for SIGTERM and 129 for
        // SIGHUP.
        EXPECT_EQ (run.exitCode, 128 + signal);
        // The temporary seen a moment ago must be gone, and the next check shows that the old file
        // was not touched while the new one was being written.
        EXPECT_EQ (listing (r.scratch.dir), juce::String ("in.mid:f long.wav:f"));
        EXPECT_EQ (bytesOf (r.file ("long.wav")), kOldWav);
    }
}

TEST (OutputPath, AFailedWriteRemovesTheTemporaryAndSaysWhy)
{
    // A file size limit stands in for a full disk: the write fails with the system's reason.
    const RenderRun r;
    writeBytes (r.file ("out.wav"), kOldWav);
    // The second "sh" becomes $0 and the rest "$@", so paths need no quoting, and exec makes the
    // exit status the program's own. The limit is 32 or 64 KiB, depending on the shell's unit; ten
    // seconds are 80,000 frames or 640,000 bytes, well past both. The system also sends SIGXFSZ at
    // the limit, which by default would end the program before it could report anything.
    const auto run = ps::run ({ "sh", "-c", "ulimit -f 64 && exec \"$@\"", "sh", KVARN_RENDER_PATH, "--rate", "8000", "--seconds", "10",
                                r.file ("out.wav").getFullPathName() },
                              r.inLogs());
    EXPECT_EQ (run.exitCode, 2);
    EXPECT_EQ (run.err, "kvarn-render: cannot write '" + r.file ("out.wav").getFullPathName() + "': File too large\n");
    EXPECT_EQ (listing (r.scratch.dir), juce::String ("in.mid:f out.wav:f"));
    EXPECT_EQ (bytesOf (r.file ("out.wav")), kOldWav);

    // A pipe whose reader has gone is a lost device too: the system's reason and status 2.
    const auto gone = ps::run ({ "bash", "-c", "\"$@\" | true; exit \"${PIPESTATUS[0]}\"", "bash", KVARN_RENDER_PATH, "--rate", "8000",
                                 "--seconds", "10", "-" },
                               r.inLogs());
    // PIPESTATUS is why this runs in bash: it gives the program's status, where the pipeline's own
    // would be that of true. 640,000 bytes do not fit in a pipe's usual buffer, so the render is
    // still writing when the reader has gone. Death by SIGPIPE would give 141, so 2 shows that the
    // failed write was reported.
    EXPECT_EQ (gone.exitCode, 2);
    EXPECT_EQ (gone.err, "kvarn-render: cannot write '-': Broken pipe\n");
}

namespace
{
// The three outputs of the tools, each run on `path` with the program's stderr kept apart.
enum Output
{
    wav,     // kvarn-render's WAV
    state,   // kvarn-render's --save-state
    picture, // kvarn-snapshot's PNG
};

// Lets the table tests below treat the three outputs alike: whichever is chosen, `path` is the one
// file the run is asked to write.
ps::Finished write (const RenderRun& r, Output output, const juce::String& path)
{
    if (output == wav)
        return r.renderShort (path);
    // The WAV has to go somewhere too; sent to standard output, it adds no second file to the
    // listing.
    if (output == state)
        return r.run ({ "--seconds", "0", "--save-state", path, "-" });
    // The snapshot may read the settings: a home of its own.
    return ps::run ({ KVARN_SNAPSHOT_PATH, path }, { { "HOME=" + r.logs.dir.getFullPathName() }, r.logs.dir });
}

// Both arrays are indexed by Output, so their order has to follow the enum: wav, state, picture.
const char* const kProgramOf[] = { "kvarn-render: ", "kvarn-render: --save-state: ", "kvarn-snapshot: " };
const char* const kWritten[] = { "a WAV", "a KVARN sound file", "a PNG" };

// True when the file holds what `output` writes.
bool holdsWritten (const juce::File& file, Output output)
{
    const auto bytes = bytesOf (file);
    // The size is checked first, which also keeps compare from starting at byte 8 of a shorter
    // string, where it would throw.
    if (output == wav)
        return bytes.size() == kShortBytes && bytes.compare (0, 4, "RIFF") == 0 && bytes.compare (8, 4, "WAVE") == 0;
    // The length 4 is needed: without it the string would end at the first zero byte and hold one
    // byte. The four bytes are the number 2, lowest byte first.
    if (output == state)
        return bytes.size() == 400 && bytes.compare (0, 4, std::string ("\x02\x00\x00\x00", 4)) == 0;
    // The eight bytes are the PNG signature; the size rules out a file that stops soon after it.
    return bytes.size() > 1000 && bytes.compare (0, 8, "\x89PNG\r\n\x1a\n") == 0;
}
} // namespace

TEST (OutputPath, AnExistingFileIsReplacedOnlyWhenItAlreadyHoldsWhatIsWritten)
{
    const auto block = testing_support::stateBlock (2, 3, gj::defaults(), 0, 1060);
    const auto older = testing_support::stateBlock (1, 3, gj::defaults());
    // The two versions differ in length as well as in their first byte: 392 bytes for version 1
    // and 400 for version 2.
    const std::string version2 (block.begin(), block.end()), version1 (older.begin(), older.begin() + 392);
    auto wrongVersion = version2;
    // Gives the length of version 2 with the number of version 1. The two do not belong together,
    // so the refusal must call it just "a file of 400 bytes".
    wrongVersion[0] = 1;
    const RenderRun midi;
    const struct
    {
        const char* what;
        std::string bytes;
        const char* looks; // as the refusal says
        // An output missing from this list must be refused, so an empty list means that all three
        // are.
        std::vector<Output> replacedBy;
    } kinds[] = {
        { "a WAV", kOldWav, "a WAV file", { wav } },
        { "an RF64 WAV", std::string ("RF64\xff\xff\xff\xffWAVE", 12), "a WAV file", { wav } },
        { "a PNG", std::string ("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR", 16), "a PNG picture", { picture } },
        { "a version 2 state block", version2, "a KVARN sound file", { state } },
        { "a version 1 state block", version1, "a KVARN sound file", { state } },
        { "400 bytes of version 1", wrongVersion, "a file of 400 bytes", {} },
        { "a MIDI file", bytesOf (midi.file ("in.mid")), "a MIDI file", {} },
        { "a JPEG", std::string ("\xff\xd8\xff\xe0\x00\x10JFIF", 10), "a JPEG picture", {} },
        { "text", "take 3, the good one\n", "a text file", {} },
        { "an empty file", "", "", { wav, state, picture } },
    };
    for (const auto& kind : kinds)
        for (const auto output : { wav, state, picture })
        {
            SCOPED_TRACE (juce::String (kind.what) + " for " + kWritten[output]);
            const RenderRun r;
            // The name has no extension, so the rule about names tested further down plays no part
            // and the content alone decides.
            const auto out = r.file ("out");
            writeBytes (out, kind.bytes);
            const auto run = write (r, output, out.getFullPathName());
            // Checked for both outcomes: neither a replacement nor a refusal may leave a temporary
            // beside the file.
            EXPECT_EQ (listing (r.scratch.dir), "in.mid:f out:f");
            if (std::find (kind.replacedBy.begin(), kind.replacedBy.end(), output) != kind.replacedBy.end())
            {
                EXPECT_EQ (run.exitCode, 0) << run.err;
                EXPECT_TRUE (holdsWritten (out, output));
                continue;
            }
            EXPECT_EQ (run.exitCode, 2);
            // For a PNG given to the WAV render the line starts: kvarn-render: '<path>' is a PNG
            // picture, not a WAV: . The advice after the last colon varies with the input and is
            // left to the next test.
            EXPECT_TRUE (run.err.startsWith (juce::String (kProgramOf[output]) + "'" + out.getFullPathName() + "' is " + kind.looks + ", not "
                                             + kWritten[output] + ": "))
                << run.err;
            EXPECT_EQ (run.err.trimEnd().indexOfChar ('\n'), -1) << run.err;
            EXPECT_EQ (bytesOf (out), kind.bytes);
        }
}

TEST (OutputPath, AnInputNamedAloneGetsToldHowToUseIt)
{
    const RenderRun r;
    const auto mid = r.file ("in.mid").getFullPathName();
    const auto block = testing_support::stateBlock (2, 3, gj::defaults(), 0, 1060);
    // The space in the name is deliberate: the suggested command must put this path in quotes,
    // while the path of in.mid appears there without them.
    r.file ("my sound").replaceWithData (block.data(), block.size());
    // The name ends in .wav but leads to a MIDI file, so the message has to come from the content
    // behind the link.
    makeLink (r.file ("link.wav"), "in.mid");
    const auto sound = r.file ("my sound").getFullPathName(), link = r.file ("link.wav").getFullPathName();
    const struct
    {
        Output output;
        juce::String path, said;
    } cases[] = {
        { wav, mid, "kvarn-render: '" + mid + "' is a MIDI file, not a WAV: to render it, name an output: kvarn-render " + mid + " OUT.wav" },
        { wav, link, "kvarn-render: '" + link + "' is a link to a MIDI file, not a WAV: to render it, name an output: kvarn-render " + link + " OUT.wav" },
        { wav, sound, "kvarn-render: '" + sound + "' is a KVARN sound file, not a WAV: to play its sound, name an output: kvarn-render --state '" + sound + "' OUT.wav" },
        { picture, sound, "kvarn-snapshot: '" + sound + "' is a KVARN sound file, not a PNG: to draw its sound, name an output: kvarn-snapshot --state '" + sound + "' OUT.png" },
    };
    for (const auto& c : cases)
    {
        // renderShort would put in.mid before the path, and the path would no longer stand alone,
        // so the WAV cases call the program directly. For the picture, write already passes
        // nothing but the path.
        const auto run = c.output == wav ? r.run ({ c.path }) : write (r, c.output, c.path);
        EXPECT_EQ (run.exitCode, 2);
        EXPECT_EQ (run.err, c.said + "\n");
    }
    // The expected bytes come from a second, untouched folder. That temporary object lives until
    // the whole statement ends, so its file is still there when it is read.
    EXPECT_EQ (bytesOf (r.file ("in.mid")), bytesOf (RenderRun().file ("in.mid")));
    EXPECT_EQ (listing (r.scratch.dir), "in.mid:f link.wav:l my sound:f");
}

// No file exists at these paths beforehand, so only the name can cause a refusal. Case does not
// matter, and only the last extension counts: Take.AIFF is refused, mix.mp3.wav is written. The
// name .mp3 counts as having no extension, and an unknown one such as .bin is accepted.
TEST (OutputPath, AnOutputNamedAfterAnotherFormatIsRefused)
{
    const struct
    {
        Output output;
        const char* name;
        const char* named; // what the extension promises; nothing when the name is written to
        // The name the message must offer, with the last extension exchanged for the output's own:
        // out.mp3 becomes out.wav for a WAV, and s.wav becomes s.kvarn for a state.
        const char* instead;
    } cases[] = {
        { wav, "out.mp3", "an MP3 file", "out.wav" },
        { wav, "x.flac", "a FLAC file", "x.wav" },
        { wav, "x.ogg", "an Ogg file", "x.wav" },
        { wav, "x.opus", "an Ogg file", "x.wav" },
        { wav, "x.aif", "an AIFF file", "x.wav" },
        { wav, "Take.AIFF", "an AIFF file", "Take.wav" },
        { wav, "x.mid", "a MIDI file", "x.wav" },
        { wav, "x.midi", "a MIDI file", "x.wav" },
        { wav, "x.png", "a PNG picture", "x.wav" },
        { picture, "p.jpg", "a JPEG picture", "p.png" },
        { picture, "p.JPEG", "a JPEG picture", "p.png" },
        { picture, "p.wav", "a WAV file", "p.png" },
        { picture, "p.flac", "a FLAC file", "p.png" },
        { state, "s.wav", "a WAV file", "s.kvarn" },
        { state, "s.png", "a PNG picture", "s.kvarn" },
        { wav, "x.kvarn", "a KVARN sound file", "x.wav" },
        { wav, "out.WAV", nullptr, nullptr },
        { wav, "take.rf64", nullptr, nullptr },
        { wav, ".mp3", nullptr, nullptr },
        { wav, "mix.mp3.wav", nullptr, nullptr },
        { picture, "face.PNG", nullptr, nullptr },
        { state, "sound.bin", nullptr, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const RenderRun r;
        const auto path = r.file (c.name).getFullPathName();
        const auto run = write (r, c.output, path);
        // Accepted names are checked for content as well, so an exit code of 0 with a wrong or
        // missing file does not pass.
        if (c.named == nullptr)
        {
            EXPECT_EQ (run.exitCode, 0) << run.err;
            EXPECT_TRUE (holdsWritten (r.file (c.name), c.output));
            continue;
        }
        const auto instead = "name it '" + r.file (c.instead).getFullPathName() + "'";
        EXPECT_EQ (run.exitCode, 2);
        EXPECT_EQ (run.err, juce::String (kProgramOf[c.output]) + "'" + path + "' is named as " + c.named + ", but the output is " + kWritten[c.output]
                                + ": " + instead + "\n");
        // The refusal comes before anything is created, under the given name or the suggested one.
        EXPECT_EQ (listing (r.scratch.dir), "in.mid:f");
    }
}
