#include "TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <csignal>
#include <functional>
#include <memory>

using testing_support::ScratchFolder;

namespace
{
const juce::String kStandalone = KVARN_STANDALONE_PATH;

// A program run to its end through the shell, so that death by a signal shows as a status of 128
// and more rather than as the 0 the framework's process class reports for it; stopped after a
// minute, so that nothing hangs the suite.
struct Finished
{
    int status = -1;
    juce::String output; // stdout and stderr together
};

Finished finish (const juce::StringArray& command)
{
    juce::StringArray shell { "sh", "-c", "timeout 60 \"$@\" 2>&1; echo \"status $?\"", "sh" };
    shell.addArray (command);
    const auto run = testing_support::runProgram (shell);
    const auto marker = run.output.lastIndexOf ("status ");
    if (marker < 0)
        return { -1, run.output }; // the shell itself did not run
    return { run.output.substring (marker + 7).getIntValue(), run.output.substring (0, marker) };
}

// A program left running in the background, stopped with SIGTERM when this goes (SIGKILL when
// that takes more than ten seconds).
struct Background
{
    juce::ChildProcess process;
    int pid = 0;

    Background (const juce::File& pidFile, const juce::StringArray& command)
    {
        juce::StringArray shell { "sh", "-c", "echo $$ > \"$0\"; exec \"$@\"", pidFile.getFullPathName() };
        shell.addArray (command);
        if (! process.start (shell, 0))
            return;
        for (int i = 0; i < 200 && pid == 0; ++i, juce::Thread::sleep (10))
            pid = pidFile.loadFileAsString().trim().getIntValue();
    }

    ~Background()
    {
        if (pid > 0)
            ::kill (pid, SIGTERM);
        if (! process.waitForProcessToFinish (10000))
            process.kill();
    }

    bool running() const { return pid > 0 && process.isRunning(); }
};

// Runs its function when it goes.
struct Finally
{
    std::function<void()> function;
    ~Finally() { function(); }
};

juce::StringArray withEnvironment (const juce::StringArray& environment, const juce::StringArray& command)
{
    juce::StringArray all { "env" };
    all.addArray (environment);
    all.addArray (command);
    return all;
}
} // namespace

TEST (Standalone, WithoutADisplayItSaysSoInOneLineAndExitsWithOne)
{
    const juce::String line = "KVARN: no display; set DISPLAY or run it in a desktop session\n";
    for (const auto& environment : { juce::StringArray { "-u", "DISPLAY" }, juce::StringArray { "DISPLAY=" },
                                     juce::StringArray { "DISPLAY=:93" } }) // no server answers there
    {
        const auto run = finish (withEnvironment (environment, { kStandalone }));
        EXPECT_EQ (run.status, 1) << environment.joinIntoString (" ");
        EXPECT_EQ (run.output, line) << environment.joinIntoString (" ");
    }
}

TEST (Standalone, HelpVersionAndWrongOptionsNeedNoDisplay)
{
    const juce::StringArray noDisplay { "-u", "DISPLAY" };

    const auto help = finish (withEnvironment (noDisplay, { kStandalone, "--help" }));
    EXPECT_EQ (help.status, 0);
    EXPECT_TRUE (help.output.startsWith ("Usage: KVARN [OPTION]\n")) << help.output;
    for (const char* mentioned : { "--help", "--version", "--write-icon", "~/.config/KVARN.settings", "JACK", "ALSA" })
        EXPECT_TRUE (help.output.contains (mentioned)) << mentioned;

    const auto version = finish (withEnvironment (noDisplay, { kStandalone, "--version" }));
    EXPECT_EQ (version.status, 0);
    EXPECT_EQ (version.output, "KVARN 1.0.0\n");

    struct Wrong
    {
        juce::StringArray arguments;
        const char* says;
    };
    const Wrong wrongs[] = {
        { { "--frobnicate" }, "unknown option '--frobnicate'" },
        { { "song.mid" }, "unknown option 'song.mid'" },
        { { "--version", "--help" }, "--version takes nothing after it" },
        { { "--write-icon", "48" }, "--write-icon needs a size and a file" },
        { { "--write-icon", "8", "x.png" }, "the size must be 16..1024" },
    };
    for (const auto& wrong : wrongs)
    {
        juce::StringArray command { kStandalone };
        command.addArray (wrong.arguments);
        const auto run = finish (withEnvironment (noDisplay, command));
        EXPECT_EQ (run.status, 2) << wrong.says;
        EXPECT_TRUE (run.output.startsWith ("KVARN: ") && run.output.contains (wrong.says)) << run.output;
        EXPECT_EQ (run.output.indexOf ("\n"), run.output.length() - 1) << "one line: " << run.output;
    }
}

// The install as `./setup.sh install` makes it: the command in lower case, the icons, the manual
// page and a desktop entry that names the icon and passes the desktop-file validator.
TEST (Standalone, InstallsLikeALinuxApplication)
{
    ScratchFolder prefix;
    const auto install = finish ({ KVARN_CMAKE_COMMAND, "--install", KVARN_BINARY_DIR, "--prefix", prefix.dir.getFullPathName() });
    ASSERT_EQ (install.status, 0) << install.output;

    const auto bin = prefix.dir.getChildFile ("bin");
    const auto link = bin.getChildFile ("kvarn");
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (link.getLinkedTarget(), bin.getChildFile ("KVARN"));
    EXPECT_EQ (finish ({ link.getFullPathName(), "--version" }).output, "KVARN 1.0.0\n");

    for (int size : { 48, 128, 256 })
    {
        const auto file = prefix.dir.getChildFile ("share/icons/hicolor/" + juce::String (size) + "x" + juce::String (size) + "/apps/kvarn.png");
        const auto image = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (image.isValid()) << file.getFullPathName();
        EXPECT_EQ (image.getWidth(), size);
        EXPECT_EQ (image.getHeight(), size);
        // The logo's amber dot at the centre, the dark plate beside the rings, nothing in the corner.
        const auto centre = image.getPixelAt (size / 2, size / 2);
        EXPECT_NEAR (centre.getRed(), 0xef, 12) << size;
        EXPECT_NEAR (centre.getGreen(), 0xba, 12) << size;
        EXPECT_NEAR (centre.getBlue(), 0x68, 12) << size;
        const auto plate = image.getPixelAt (size * 3 / 64, size / 2);
        EXPECT_EQ (plate.getAlpha(), 255) << size;
        EXPECT_LT (plate.getBrightness(), 0.3f) << size;
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << size;
    }

    const auto manual = prefix.dir.getChildFile ("share/man/man1/kvarn.1").loadFileAsString();
    EXPECT_TRUE (manual.contains (".TH KVARN")) << manual.substring (0, 200);
    EXPECT_TRUE (manual.contains ("KVARN 1.0.0"));
    EXPECT_TRUE (manual.contains ("\\-\\-write\\-icon"));

    const auto entry = prefix.dir.getChildFile ("share/applications/kvarn.desktop");
    EXPECT_TRUE (juce::StringArray::fromLines (entry.loadFileAsString()).contains ("Icon=kvarn"));
    const auto validated = finish ({ "desktop-file-validate", entry.getFullPathName() });
    EXPECT_EQ (validated.status, 0) << validated.output;
    EXPECT_EQ (validated.output.trim(), "");
}

// A fresh standalone (no saved devices) without sound cards says that it has no sound; with a JACK
// server running it joins it as a client with
// its two outputs and a MIDI input; notes sent to that input, and keys held on the computer
// keyboard in its window, come out of the outputs, and a key held while another window takes the
// focus does not hang. On an X server of its own, so that no other test's window takes the focus.
TEST (Standalone, PlaysThroughARunningJackServerFromItsMidiInputAndTheComputerKeyboard)
{
    ScratchFolder scratch;
    const auto displayFile = scratch.dir.getChildFile ("display");
    Background x (scratch.dir.getChildFile ("xvfb.pid"),
                  { "sh", "-c", "exec Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1280x1024x24 3>\"$0\"", displayFile.getFullPathName() });
    juce::String display;
    for (int i = 0; i < 500 && display.isEmpty(); ++i, juce::Thread::sleep (10))
        display = displayFile.loadFileAsString().trim();
    const auto answers = [&] { return finish ({ "env", "DISPLAY=:" + display, "xdotool", "getdisplaygeometry" }).status == 0; };
    for (int i = 0; i < 50 && x.running() && display.isNotEmpty() && ! answers(); ++i)
        juce::Thread::sleep (100);
    if (! x.running() || display.isEmpty() || ! answers())
        GTEST_SKIP() << "no X server of its own (Xvfb -displayfd) could be started here";

    const auto home = scratch.dir.getChildFile ("home");
    home.createDirectory();
    // One server name for each build folder: a server that did not stop cleanly keeps its place in
    // the machine's table of JACK servers (eight at most) until one of the same name starts again.
    const auto serverName = "kvarn-test-" + juce::String::toHexString (juce::String (KVARN_BINARY_DIR).hashCode64());
    const juce::StringArray environment { "HOME=" + home.getFullPathName(), "DISPLAY=:" + display,
                                          "JACK_DEFAULT_SERVER=" + serverName };
    const auto run = [&] (const juce::StringArray& command) { return finish (withEnvironment (environment, command)); };
    // clang-format off
    const auto background = [&] (const char* name, const juce::StringArray& command)
    { return std::make_unique<Background> (scratch.dir.getChildFile (juce::String (name) + ".pid"), withEnvironment (environment, command)); };
    // clang-format on
    // clang-format off
    const auto windowNamed = [&] (const char* name, int tries = 100)
    {
        juce::String id;
        for (int i = 0; i < tries && id.isEmpty(); ++i, juce::Thread::sleep (100))
            id = run ({ "xdotool", "search", "--onlyvisible", "--name", name }).output.trim().upToFirstOccurrenceOf ("\n", false, false);
        return id;
    };
    // clang-format on
    // Keyboard focus to a window, as a click would give it, checked.
    // clang-format off
    const auto focus = [&] (const juce::String& id)
    {
        for (int i = 0; i < 20; ++i, juce::Thread::sleep (100))
            if (run ({ "xdotool", "windowfocus", "--sync", id }).status == 0 && run ({ "xdotool", "getwindowfocus" }).output.trim() == id)
                return true;
        return false;
    };
    // clang-format on

    // Before the server runs, on a machine without sound cards: no device opens, and the standalone
    // says so once on stderr and in its title.
    if (! juce::File ("/dev/snd").exists())
    {
        const auto silent = run ({ "sh", "-c",
                                   "\"$0\" & app=$!; title=no; for i in $(seq 100); do "
                                   "if xdotool search --name '^KVARN - no audio output' > /dev/null; then title=yes; break; fi; "
                                   "sleep 0.1; done; kill $app; wait $app; echo \"title $title\"",
                                   kStandalone });
        const juce::String line = "KVARN: no audio output device could be opened";
        const auto said = silent.output.indexOf (line);
        EXPECT_GE (said, 0) << silent.output;
        EXPECT_EQ (silent.output.indexOf (said + 1, line), -1) << "said once: " << silent.output;
        EXPECT_TRUE (silent.output.contains ("title yes")) << silent.output;
    }

    const auto server = background ("jackd", { "jackd", "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "1024" });
    const auto waited = run ({ "jack_wait", "--wait", "--timeout", "10" });
    if (! server->running() || waited.status != 0)
        GTEST_SKIP() << "jackd with the dummy driver could not be started here: " << waited.output;

    // A JACK server stopped while it still holds a client that has just died stays in the machine's
    // table of servers; it is stopped only once its clients have gone from it.
    // clang-format off
    const Finally serverEmptied { [&]
                                  {
                                      for (int i = 0; i < 50 && run ({ "jack_lsp" }).output.contains ("KVARN"); ++i)
                                          juce::Thread::sleep (100);
                                  } };
    // clang-format on
    const auto kvarn = background ("kvarn", { kStandalone });
    // Its window shows once both of its JACK clients (audio and MIDI) are open, and only then are
    // the ports looked at: every look is a JACK client of its own, and one that closes just as a
    // program opens its second client can leave that client without a single cycle (a race in
    // the JACK library's table of the clients of one process).
    const auto window = windowNamed ("^KVARN$", 300); // a loaded machine may take its time
    ASSERT_TRUE (window.isNotEmpty());
    juce::String ports;
    for (int i = 0; i < 100 && ! ports.contains ("KVARN MIDI:in"); ++i, juce::Thread::sleep (200))
        ports = run ({ "jack_lsp", "--type" }).output;
    ASSERT_TRUE (kvarn->running());
    const auto lines = juce::StringArray::fromLines (ports);
    const auto typeOf = [&] (const char* port) { return lines[lines.indexOf (port) + 1].trim(); };
    EXPECT_EQ (typeOf ("KVARN:out_1"), "32 bit float mono audio") << ports;
    EXPECT_EQ (typeOf ("KVARN:out_2"), "32 bit float mono audio") << ports;
    EXPECT_EQ (typeOf ("KVARN MIDI:in"), "8 bit raw midi") << ports;

    // The loudest sample of both outputs over `seconds`, from its `from`-th to its last sixth.
    // clang-format off
    const auto peak = [&] (const char* name, int seconds, int from = 0)
    {
        const auto file = scratch.dir.getChildFile (name);
        const auto recorded = run ({ "jack_rec", "-f", file.getFullPathName(), "-d", juce::String (seconds),
                                     "KVARN:out_1", "KVARN:out_2" });
        EXPECT_EQ (recorded.status, 0) << recorded.output;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        if (reader == nullptr || reader->numChannels != 2 || reader->lengthInSamples < 24000 * seconds)
        {
            ADD_FAILURE() << "no recording of both outputs in " << name;
            return -1.0f;
        }
        juce::AudioBuffer<float> buffer (2, static_cast<int> (reader->lengthInSamples));
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
        const int start = buffer.getNumSamples() * from / 6, length = buffer.getNumSamples() - start;
        return std::max (buffer.getMagnitude (0, start, length), buffer.getMagnitude (1, start, length));
    };
    // clang-format on
    EXPECT_LT (peak ("quiet.wav", 1), 1.0e-3f);

    ASSERT_TRUE (focus (window));
    juce::Thread::sleep (300);
    EXPECT_EQ (run ({ "xdotool", "keydown", "s" }).status, 0);
    EXPECT_GT (peak ("key-held.wav", 1), 0.05f);
    const auto thief = background ("xmessage", { "xmessage", "-geometry", "200x80+0+0", "focus" });
    const auto other = windowNamed ("^xmessage$");
    EXPECT_TRUE (focus (other));
    EXPECT_LT (peak ("focus-lost.wav", 3, 5), 0.02f); // the released note's echo has died away by then
    run ({ "xdotool", "keyup", "s" });

    const auto sequencer = background ("sequencer", { "jack_midiseq", "KVARNTestSeq", "24000", "0", "60", "12000" });
    for (int i = 0; i < 50 && ! run ({ "jack_lsp" }).output.contains ("KVARNTestSeq:out"); ++i)
        juce::Thread::sleep (100);
    const auto connection = run ({ "jack_connect", "KVARNTestSeq:out", "KVARN MIDI:in" });
    EXPECT_EQ (connection.status, 0) << connection.output;
    EXPECT_GT (peak ("midi.wav", 1), 0.05f);
}
