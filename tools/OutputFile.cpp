/*
 * Decides whether an output path may be written, then writes it so that an old regular file stays
 * whole until the new one is complete. check() has follow() resolve the path to a kind, a target
 * and permissions; open() acts on these, write() and writeAt() fill the descriptor, and finish()
 * renames the temporary over the target, while abandon() drops it. The temporaries' paths also
 * stand in a static table, from which the signal handler deletes them on an interruption.
 * openStandardStreams() has to run ahead of check(), which relies on what it noted about standard
 * output.
 */
#include "OutputFile.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The temporaries being written (a program finishes at most two outputs together), for the
// signal handler: fixed buffers, set and cleared only with the signals blocked, so the handler
// never sees half a path.
constexpr int kTemporarySlots = 2;
// open() refuses a path longer than PATH_MAX, so a path and its closing zero fit a slot.
char interruptedTemporary[kTemporarySlots][PATH_MAX + 1] = {};
// Nonzero while the slot's path is complete and its file is still to be removed; of a type that a
// signal handler may read.
volatile sig_atomic_t temporaryOpen[kTemporarySlots] = {};

// Keeps to unlink and _exit, which may be called in a signal handler; exit() would run destructors
// in the middle of whatever was interrupted. SIGINT, number 2, ends the program with code 130.
extern "C" void removeTemporaryAndExit (int signal)
{
    for (int slot = 0; slot < kTemporarySlots; ++slot)
        if (temporaryOpen[slot] != 0)
            unlink (interruptedTemporary[slot]);
    _exit (128 + signal);
}

// Standard output as the program found it: closed (and since opened on /dev/null), or open only
// for reading.
bool standardOutputClosed = false;

// Both the blocking below and the handler's installation go by this list, so a signal added here
// is covered by both.
const int kInterrupts[] = { SIGINT, SIGTERM, SIGHUP };

// Blocks the interrupting signals for its lifetime.
struct InterruptsHeld
{
    // The mask is put back as it was rather than the signals unblocked, so one that the caller had
    // already blocked stays blocked.
    sigset_t previous;

    InterruptsHeld()
    {
        sigset_t held;
        sigemptyset (&held);
        for (const auto s : kInterrupts)
            sigaddset (&held, s);
        // A signal arriving from here on stays pending, and is delivered when the destructor
        // restores the mask.
        sigprocmask (SIG_BLOCK, &held, &previous);
    }
    ~InterruptsHeld() { sigprocmask (SIG_SETMASK, &previous, nullptr); }
};

// "out/take.wav" gives "out", "/take.wav" gives "/" and "take.wav" gives ".", so the result can be
// joined to a name or passed to stat() as it is.
std::string folderOf (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr (0, slash);
}

std::string nameOf (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    return slash == std::string::npos ? path : path.substr (slash + 1);
}

juce::String reason (int error) { return juce::String::fromUTF8 (std::strerror (error)); }

// Device and inode number together identify a file, so hard links and different spellings of one
// path match.
bool sameFile (const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The input that is the same file as `st`, if any.
const juce::File* inputAmong (const struct stat& st, const std::vector<juce::File>& inputs)
{
    for (const auto& input : inputs)
    {
        struct stat other = {};
        // stat() follows links, so an input named through a link is compared by the file it leads
        // to. An input that cannot be looked up is passed over.
        if (stat (input.getFullPathName().toRawUTF8(), &other) == 0 && sameFile (st, other))
            return &input;
    }
    return nullptr;
}

// The mask can be read only by setting it, hence the two calls. With a mask of 022 a new file gets
// 0644.
mode_t newFileMode()
{
    const auto mask = umask (0);
    umask (mask);
    return static_cast<mode_t> (0666 & ~mask);
}
} // namespace

OutputFile::~OutputFile() { abandon(); }

juce::String OutputFile::refuse (const juce::String& why) const { return "'" + given + "' " + why; }

// The destination is emptied first and filled only on success, so a refused output shares its
// destination with none. The extension is judged on the name as given, not on the end of a link,
// and not at all for standard output.
juce::String OutputFile::check (const juce::String& path, const std::vector<juce::File>& inputs, FileKind writtenKind, const Hint& advice)
{
    given = path;
    writes = writtenKind;
    hint = advice;
    destination.clear();
    auto error = follow (path, inputs);
    if (error.isEmpty() && kind != Kind::standardOutput)
        error = extensionProblem (path, writes);
    if (error.isEmpty())
    {
        // Only the folder goes through realpath(), since the target itself may not exist yet;
        // links in its last part were already followed. Two spellings such as "out/a.wav" and
        // "./out/a.wav" thus compare equal.
        char folder[PATH_MAX + 1];
        // clang-format off
        destination = kind == Kind::standardOutput ? std::string ("-")
                    : realpath (folderOf (target).c_str(), folder) != nullptr ? std::string (folder) + "/" + nameOf (target) : target;
        // clang-format on
    }
    return error;
}

// Returns the first objection, or nothing once kind is set, with target for a file or stream and
// mode for a file. open() and finish() depend on these.
juce::String OutputFile::follow (const juce::String& path, const std::vector<juce::File>& inputs)
{
    struct stat st = {};
    if (path == "-")
    {
        kind = Kind::standardOutput;
        if (standardOutputClosed)
            return "standard output is closed; name an output file instead of '-'";
        // The access mode is a field within the flags, so it is masked out and compared whole.
        if ((fcntl (STDOUT_FILENO, F_GETFL) & O_ACCMODE) == O_RDONLY)
            return "standard output is open only for reading; name an output file instead of '-'";
        // Redirected output has no path to compare, but its descriptor still tells which file it
        // is.
        if (fstat (STDOUT_FILENO, &st) == 0)
            if (const auto* input = inputAmong (st, inputs))
                return "standard output is '" + input->getFullPathName() + "', which is also an input";
        return {};
    }
    if (path.isEmpty())
        return "an empty name is no output file";
    if (path.endsWithChar ('/'))
        return refuse ("names a folder");

    // Follows links one at a time, so a link into a missing folder can be told apart.
    std::string at = path.toStdString();
    // The limit ends a circle of links, such as a to b and b to a, with the system's own "too many
    // links" reason.
    for (int hops = 0; hops < 40; ++hops)
    {
        if (lstat (at.c_str(), &st) != 0)
        {
            // ENOENT can mean a missing file, which is fine for an output, or a missing folder,
            // which is not; the folder's own stat() tells them apart.
            if (errno != ENOENT)
                return refuse ("cannot be written: " + reason (errno));
            struct stat folder = {};
            if (stat (folderOf (at).c_str(), &folder) != 0 || ! S_ISDIR (folder.st_mode))
                return refuse (hops == 0 ? juce::String ("is in a folder that does not exist")
                                         : "is a link to '" + juce::String::fromUTF8 (at.c_str()) + "', in a folder that does not exist");
            kind = Kind::file;
            target = at;
            mode = newFileMode();
            return {};
        }
        if (S_ISLNK (st.st_mode))
        {
            char link[PATH_MAX + 1];
            const auto length = readlink (at.c_str(), link, PATH_MAX);
            if (length < 0)
                return refuse ("cannot be followed: " + reason (errno));
            // readlink() adds no closing zero, so the length it returns bounds the text.
            const std::string to (link, static_cast<size_t> (length));
            // A relative link counts from the folder that holds it: "out/a.wav" linked to "b.wav"
            // leads to "out/b.wav".
            at = to.front() == '/' ? to : folderOf (at) + "/" + to;
            continue;
        }
        // Asked before the contents are judged, because an input of the kind being written would
        // pass occupantProblem().
        if (const auto* input = inputAmong (st, inputs))
            return refuse ("is the input '" + input->getFullPathName() + "'; it would be overwritten");
        if (S_ISREG (st.st_mode))
        {
            // Renaming over a file needs permission on its folder, not on the file, so without
            // this test a write-protected file would be replaced.
            if (access (at.c_str(), W_OK) != 0)
                return refuse ("cannot be written: " + reason (errno));
            if (const auto problem = occupantProblem (at, hops > 0, st.st_size); problem.isNotEmpty())
                return problem;
            kind = Kind::file;
            target = at;
            // The replacement is a new file, so the old one's permission bits are kept for open()
            // to set.
            mode = st.st_mode & 07777;
            return {};
        }
        if (S_ISCHR (st.st_mode) || S_ISFIFO (st.st_mode))
        {
            kind = Kind::stream;
            target = at;
            return {};
        }
        if (S_ISDIR (st.st_mode))
            return refuse ("is a folder");
        if (S_ISSOCK (st.st_mode))
            return refuse ("is a socket");
        if (S_ISBLK (st.st_mode))
            return refuse ("is a block device");
        return refuse ("is neither a file, a character device nor a FIFO");
    }
    return refuse ("cannot be followed: " + reason (ELOOP));
}

// Lets an empty file or one of the kind written be replaced. One that cannot be read is refused,
// as its contents cannot be told.
juce::String OutputFile::occupantProblem (const std::string& at, bool linked, juce::int64 size) const
{
    juce::String unreadable;
    const auto found = kindOfFile (at, unreadable);
    if (unreadable.isNotEmpty())
        return refuse ("cannot be read to tell what it holds: " + unreadable);
    if (found == FileKind::empty || found == writes)
        return {};
    const auto advice = hint ? hint (found) : juce::String();
    return refuse ((linked ? "is a link to " : "is ") + describe (found, size) + ", not " + written (writes) + ": "
                   + (advice.isNotEmpty() ? advice : "name another output, or delete it first if it may go"));
}

juce::String OutputFile::open()
{
    lastError = 0;
    if (kind == Kind::standardOutput)
    {
        descriptor = STDOUT_FILENO;
        return {};
    }
    if (kind == Kind::stream)
    {
        // Opening a FIFO waits for a reader and may be interrupted by a signal, so it is tried
        // again. Without O_CREAT, a device gone since check() is an error instead of a new plain
        // file; O_NOCTTY keeps a terminal from becoming the controlling one.
        do
            descriptor = ::open (target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        while (descriptor < 0 && errno == EINTR);
        return descriptor < 0 ? refuse ("cannot be opened: " + reason (errno)) : juce::String();
    }

    // ".NAME.XXXXXX" beside the target, hidden, unique, on the same file system as the target.
    auto pattern = folderOf (target) + "/." + nameOf (target).substr (0, 200) + ".XXXXXX";
    // "out/take.wav" gives "out/.take.wav.XXXXXX". Cutting the name to 200 bytes leaves room for
    // the 8 added ones within the usual limit of 255.
    if (pattern.size() > PATH_MAX)
        return refuse ("cannot be written: " + reason (ENAMETOOLONG));
    {
        // Held from before the file is created until its slot is marked, as a signal in between
        // would leave a temporary the handler does not know of.
        const InterruptsHeld held;
        slot = 0;
        while (slot < kTemporarySlots && temporaryOpen[slot] != 0)
            ++slot;
        descriptor = slot < kTemporarySlots ? mkstemp (pattern.data()) : -1;
        if (descriptor >= 0)
        {
            std::memcpy (interruptedTemporary[slot], pattern.c_str(), pattern.size() + 1);
            // Set after the path is copied, since the flag vouches for it.
            temporaryOpen[slot] = 1;
            temporary = pattern;
        }
        else if (slot == kTemporarySlots)
            errno = EMFILE;
    }
    if (descriptor < 0)
        return refuse ("cannot be written: " + reason (errno));
    // mkstemp() creates the file readable and writable by its owner alone, so the intended
    // permissions are set here.
    fchmod (descriptor, mode);
    return {};
}

// The system may take fewer bytes than offered, so the rest is offered again until none is left. A
// size of zero succeeds at once.
bool OutputFile::write (const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*> (data);
    while (size > 0)
    {
        const auto written = ::write (descriptor, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            // A write that takes nothing sets no errno; it is reported as a full disk.
            lastError = written < 0 ? errno : ENOSPC;
            return false;
        }
        bytes += written;
        size -= static_cast<size_t> (written);
    }
    return true;
}

// Returns to the earlier position afterwards, so that later calls of write() carry on where they
// left off.
bool OutputFile::writeAt (juce::int64 offset, const void* data, size_t size)
{
    const auto end = lseek (descriptor, 0, SEEK_CUR);
    if (end < 0 || lseek (descriptor, static_cast<off_t> (offset), SEEK_SET) < 0)
    {
        lastError = errno;
        return false;
    }
    return write (data, size) && lseek (descriptor, end, SEEK_SET) >= 0;
}

juce::String OutputFile::finish()
{
    if (kind == Kind::standardOutput)
    {
        descriptor = -1;
        return {};
    }
    // Some file systems report a failed write only on closing, so the old file is not replaced
    // until this has succeeded.
    const auto closed = close (descriptor);
    lastError = closed == 0 ? 0 : errno;
    // Cleared so that abandon() does not close the number again, when it might belong to another
    // file.
    descriptor = -1;
    if (closed == 0 && kind == Kind::file)
    {
        // The rename and the clearing of the slot count as one step for the handler, which would
        // otherwise find a slot whose file has moved.
        const InterruptsHeld held;
        if (rename (temporary.c_str(), target.c_str()) != 0)
            lastError = errno;
        else
        {
            temporaryOpen[slot] = 0;
            temporary.clear();
        }
    }
    if (lastError == 0)
        return {};
    const auto why = failure();
    abandon();
    return why;
}

// Does nothing after a successful finish(), so the destructor can call it regardless. Standard
// output is left open, as it is not this object's to close.
void OutputFile::abandon()
{
    if (descriptor >= 0 && kind != Kind::standardOutput)
        close (descriptor);
    descriptor = -1;
    if (! temporary.empty())
    {
        const InterruptsHeld held;
        unlink (temporary.c_str());
        temporaryOpen[slot] = 0;
        temporary.clear();
    }
}

juce::String OutputFile::failure() const { return "cannot write '" + given + "': " + reason (lastError); }

void openStandardStreams()
{
    // Goes upwards so that the lower numbers are already taken when a stream is reopened.
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream)
        if (fcntl (stream, F_GETFD) < 0 && errno == EBADF)
        {
            // open() takes the lowest free number, which is this one.
            const int opened = ::open ("/dev/null", O_RDWR | O_NOCTTY);
            if (opened >= 0 && opened != stream)
                close (opened);
            if (stream == STDOUT_FILENO)
                standardOutputClosed = true;
        }
}

void removeTemporaryOnInterrupt()
{
    struct sigaction action = {};
    action.sa_handler = removeTemporaryAndExit;
    sigemptyset (&action.sa_mask);
    // Blocks all three while the handler runs, so a second one cannot cut into the removal.
    for (const auto s : kInterrupts)
        sigaddset (&action.sa_mask, s);
    for (const auto s : kInterrupts)
        sigaction (s, &action, nullptr);
    // Past a file size limit a write then fails with "File too large" instead of killing the
    // program with its temporary left behind.
    signal (SIGXFSZ, SIG_IGN);
    // A reader that goes away (the far end of a pipe or FIFO) makes a write fail with "Broken
    // pipe", reported like any other lost device, instead of killing the program.
    signal (SIGPIPE, SIG_IGN);
}

juce::String writeWhole (OutputFile& output, const void* data, size_t size)
{
    if (const auto error = output.open(); error.isNotEmpty())
        return error;
    // A failed write drops the temporary here instead of leaving it until the object is destroyed.
    if (! output.write (data, size))
    {
        const auto why = output.failure();
        output.abandon();
        return why;
    }
    return output.finish();
}

// Fills lines greedily, counting the space before the next word. A word longer than the width gets
// a line of its own, uncut.
juce::String wrapped (const juce::String& text, int width)
{
    juce::String out, line;
    for (const auto& word : juce::StringArray::fromTokens (text, " ", ""))
    {
        if (line.isNotEmpty() && line.length() + 1 + word.length() > width)
        {
            out << line << "\n";
            line.clear();
        }
        line << (line.isEmpty() ? "" : " ") << word;
    }
    return out + line + "\n";
}

juce::String outputRules (const std::vector<std::pair<juce::String, FileKind>>& outputs)
{
    juce::StringArray names, held, extensions;
    for (const auto& [name, kind] : outputs)
    {
        names.add (name);
        held.add (written (kind) + " for " + name);
        extensions.add ("(" + otherExtensions (kind) + ")" + (outputs.size() > 1 ? " for " + name : juce::String()));
    }
    // Joins as in prose: "a", "a and b", "a, b and c".
    const auto list = [] (const juce::StringArray& items) {
        return items.size() < 2 ? items.joinIntoString ("") : items.joinIntoString (", ", 0, items.size() - 1) + " and " + items[items.size() - 1];
    };
    const bool one = outputs.size() == 1;
    return wrapped (list (names) + (one ? " is" : " are") + " written to a hidden temporary file beside " + (one ? "it" : "them")
                    + " and moved into place when complete. An existing file is replaced only when it is empty or already holds what is"
                      " written: "
                    + list (held) + "; anything else, such as an input named where the output belongs, is refused and left as it is. A name"
                                    " ending in another format's extension is refused "
                    + list (extensions)
                    + ". A symbolic link is followed and its target written; a character device or FIFO (/dev/null, a pipe) is written"
                      " straight into; '-' is standard output. A folder, a socket, a link into a missing folder and an input file are"
                      " refused.");
}
