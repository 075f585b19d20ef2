#pragma once

#include "TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

// The standalone run as a program, on an X server of its own, with a home of its own and, where it
// needs one, a JACK server of its own.
namespace standalone_support
{
const juce::String kStandalone = KVARN_STANDALONE_PATH;

// A program run to its end, with the given environment over the test's own; stopped after a
// minute, so that nothing hangs the suite.
struct Finished
{
    int status = -1;     // 128 + N when ended by signal N, 124 when stopped at the minute
    juce::String output; // stdout and stderr
};

inline Finished finish (const juce::StringArray& command, const juce::StringArray& environment = {})
{
    const auto run = process_support::run (command, { environment, {}, 60 });
    return { run.exitCode, run.output() };
}

// `command` under env(1), for what only env arranges: a variable unset (-u NAME) or an
// environment of only the given variables (-i).
inline juce::StringArray withEnvironment (const juce::StringArray& environment, const juce::StringArray& command)
{
    juce::StringArray all { "env" };
    all.addArray (environment);
    all.addArray (command);
    return all;
}

using process_support::Background;

// Runs its function when it goes.
struct Finally
{
    std::function<void()> function;
    ~Finally() { function(); }
};

// Tries `check` every 100 ms for up to `tries` times; true once it holds.
inline bool eventually (const std::function<bool()>& check, int tries = 50)
{
    for (int i = 0; i < tries; ++i, juce::Thread::sleep (100))
        if (check())
            return true;
    return false;
}

// A desk of its own: an X server (Xvfb -displayfd) with a screen of the given size, a home folder,
// and the name of a JACK server. The JACK tests share one name for each build folder, so that the
// tests of two checkouts never meet (a server that did not stop cleanly keeps its place in the
// machine's table of JACK servers, eight at most, until one of the same name starts again); the
// other desks name a server that never runs, so that no standalone of theirs joins a JACK test's.
enum class Jack
{
    none,
    shared
};

struct Desk
{
    testing_support::ScratchFolder scratch;
    juce::File home = scratch.dir.getChildFile ("home");
    juce::String display;
    std::unique_ptr<Background> x;
    juce::StringArray environment;

    explicit Desk (Jack jack = Jack::none, const juce::String& screen = "1280x1024x24")
    {
        home.createDirectory();
        const auto displayFile = scratch.dir.getChildFile ("display");
        x = background ("xvfb", { "sh", "-c", "exec Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 " + screen + " 3>\"$0\"",
                                  displayFile.getFullPathName() });
        eventually ([&] { return (display = displayFile.loadFileAsString().trim()).isNotEmpty(); });
        const auto server = jack == Jack::shared ? serverName() : serverName() + "-none";
        environment = { "HOME=" + home.getFullPathName(), "DISPLAY=:" + display, "JACK_DEFAULT_SERVER=" + server };
        eventually ([&] { return run ({ "xdotool", "getdisplaygeometry" }).status == 0; });
    }

    static juce::String serverName()
    {
        return "kvarn-test-" + juce::String::toHexString (juce::String (KVARN_BINARY_DIR).hashCode64());
    }

    bool ready() { return x->running() && display.isNotEmpty() && run ({ "xdotool", "getdisplaygeometry" }).status == 0; }

    Finished run (const juce::StringArray& command) const { return finish (command, environment); }

    std::unique_ptr<Background> background (const juce::String& name, const juce::StringArray& command) const
    {
        return std::make_unique<Background> (command, scratch.dir.getChildFile (name + ".log"), process_support::Options { environment, {} });
    }

    juce::String log (const juce::String& name) const { return scratch.dir.getChildFile (name + ".log").loadFileAsString(); }

    // The standalone, with the given arguments, its output in the log "kvarn". It is stopped with
    // SIGINT, which ends it as closing its window does: it keeps its settings, and its JACK client
    // leaves the server at once.
    // `launcher` comes before it (taskset, say).
    std::unique_ptr<Background> standalone (const juce::StringArray& arguments = {}, const juce::StringArray& launcher = {}) const
    {
        auto command = launcher;
        command.add (kStandalone);
        command.addArray (arguments);
        auto started = background ("kvarn", command);
        started->stopSignal = SIGINT;
        return started;
    }

    // The first visible window whose name matches `pattern` (xdotool's regular expression). The
    // search also prints the X errors of windows that went while it looked: only ids count.
    juce::String windowNamed (const juce::String& pattern, int tries = 100) const
    {
        for (int i = 0; i < tries; ++i, juce::Thread::sleep (100))
            for (const auto& line : juce::StringArray::fromLines (run ({ "xdotool", "search", "--onlyvisible", "--name", pattern }).output))
                if (line.isNotEmpty() && line.containsOnly ("0123456789"))
                    return line;
        return {};
    }

    juce::String nameOf (const juce::String& window) const { return run ({ "xdotool", "getwindowname", window }).output.trim(); }

    // Keyboard focus to a window, as a click would give it, checked.
    bool focus (const juce::String& id) const
    {
        for (int i = 0; i < 20; ++i, juce::Thread::sleep (100))
            if (run ({ "xdotool", "windowfocus", "--sync", id }).status == 0 && run ({ "xdotool", "getwindowfocus" }).output.trim() == id)
                return true;
        return false;
    }

    // A JACK server of the desk's name with the dummy driver, or nothing where none could start.
    std::unique_ptr<Background> jackServer() const
    {
        auto server = background ("jackd", { "jackd", "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "1024" });
        if (! server->running() || run ({ "jack_wait", "--wait", "--timeout", "10" }).status != 0)
            return nullptr;
        return server;
    }

    // For a test that plays through JACK in the real window: the desk's X server ready and a JACK
    // server of the desk's, or nothing and why not, which the test skips with.
    std::unique_ptr<Background> readyWithJack (juce::String& why)
    {
        if (! ready())
        {
            why = "no X server of its own (Xvfb -displayfd) could be started here";
            return nullptr;
        }
        auto server = jackServer();
        if (server == nullptr)
            why = "jackd with the dummy driver could not be started here: " + log ("jackd");
        return server;
    }

    // Until the standalone's JACK client has left the server (at most five seconds): a server
    // stopped while it still holds a client that has just died keeps its place in the table.
    void waitForKvarnToLeave() const
    {
        eventually ([&] { return ! run ({ "jack_lsp" }).output.contains ("KVARN"); });
    }

    // The loudest sample of both outputs over `seconds`, from its `from`-th to its last sixth.
    float peak (const juce::String& name, int seconds, int from = 0) const
    {
        const auto file = scratch.dir.getChildFile (name + ".wav");
        Finished recorded; // jack_rec is a client of its own, which a loaded server may turn away
        for (int i = 0; i < 3 && recorded.status != 0; ++i)
            recorded = run ({ "jack_rec", "-f", file.getFullPathName(), "-d", juce::String (seconds), "KVARN:out_1", "KVARN:out_2" });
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
    }

    // The ports of the graph, each with its connections (jack_lsp -c), as "port > other" lines.
    juce::StringArray connections() const
    {
        juce::StringArray lines, out;
        lines.addLines (run ({ "jack_lsp", "-c" }).output);
        juce::String port;
        for (const auto& line : lines)
            if (line.startsWithChar (' ') || line.startsWithChar ('\t'))
                out.add (port + " > " + line.trim());
            else
                port = line.trim();
        return out;
    }
};

// The desk's JACK server named for the test's own JACK clients while it lasts, and no longer, so
// that no later test in the program finds it named.
struct NamedServer
{
    NamedServer() { ::setenv ("JACK_DEFAULT_SERVER", Desk::serverName().toRawUTF8(), 1); }
    ~NamedServer() { ::unsetenv ("JACK_DEFAULT_SERVER"); }
    NamedServer (const NamedServer&) = delete;
    NamedServer& operator= (const NamedServer&) = delete;
};

// The numbers xdotool reports for a window: X, Y, WIDTH and HEIGHT.
inline juce::Rectangle<int> windowArea (const Desk& desk, const juce::String& window)
{
    juce::StringPairArray values;
    juce::StringArray lines;
    lines.addLines (desk.run ({ "xdotool", "getwindowgeometry", "--shell", window }).output);
    for (const auto& line : lines)
        values.set (line.upToFirstOccurrenceOf ("=", false, false), line.fromFirstOccurrenceOf ("=", false, false));
    return { values["X"].getIntValue(), values["Y"].getIntValue(), values["WIDTH"].getIntValue(), values["HEIGHT"].getIntValue() };
}

// A press of the left button at a point of the faceplate, in its design pixels, with the window
// at scale 1 (1060 wide) under its title bar.
inline void clickFaceplate (const Desk& desk, const juce::String& window, juce::Point<int> design)
{
    const auto area = windowArea (desk, window);
    const int top = area.getBottom() - 1 - 690; // under the title bar, above the one-pixel border
    desk.run ({ "xdotool", "mousemove", juce::String (area.getX() + 1 + design.x), juce::String (top + design.y) });
    desk.run ({ "xdotool", "click", "1" });
}

// The items of the Options menu that the keys reach, counted from its end: Up in a menu just
// opened goes to the last item first. The items above come and go (Undo and Redo with the history,
// Recent sounds with the list) and MIDI controllers is passed over while it lists none.
enum class Option
{
    quit = 1,
    reset,
    learn,
    allNotesOff,
    recentSounds
};

// The Options menu opened with a click on its button, `option` reached with Up, then `keys`.
inline void inOptions (const Desk& desk, const juce::String& window, Option option, const juce::StringArray& keys = { "Return" })
{
    const auto area = windowArea (desk, window);
    desk.run ({ "xdotool", "mousemove", juce::String (area.getX() + 30), juce::String (area.getY() + 12), "click", "1" });
    juce::Thread::sleep (300);
    juce::StringArray all;
    for (int i = 0; i < static_cast<int> (option); ++i)
        all.add ("Up");
    all.addArray (keys);
    for (const auto& key : all)
    {
        desk.run ({ "xdotool", "key", key });
        juce::Thread::sleep (100);
    }
}

// The standalone's settings file in the desk's home, as the framework's properties file keeps it.
inline juce::File settingsFile (const Desk& desk) { return desk.home.getChildFile (".config/KVARN.settings"); }

inline std::unique_ptr<juce::PropertiesFile> readSettings (const Desk& desk)
{
    juce::PropertiesFile::Options options;
    options.applicationName = "KVARN";
    options.filenameSuffix = ".settings";
    return std::make_unique<juce::PropertiesFile> (settingsFile (desk), options);
}

inline void writeSettings (const Desk& desk, const juce::StringPairArray& values)
{
    const auto file = readSettings (desk);
    for (const auto& key : values.getAllKeys())
        file->setValue (key, values[key]);
    ASSERT_TRUE (file->save());
}

inline void writeBytes (const juce::File& file, const testing_support::Bytes& bytes)
{
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk() && out.setPosition (0) && out.truncate().wasOk() && out.write (bytes.data(), bytes.size()));
}

// A sound file of built-in sound `sound` in the desk's scratch folder.
inline juce::File writeSound (const Desk& desk, const juce::String& name, int sound)
{
    Reactor reactor;
    reactor.loadSound (sound);
    const auto file = desk.scratch.dir.getChildFile (name);
    writeBytes (file, testing_support::saveState (reactor));
    return file;
}
} // namespace standalone_support
