// The VST3 in a headless host, beside an X server of the test's own: what connections the server
// sees from the host's process while the plug-in is loaded, played, automated and saved. The host
// here is the framework's hosting code, which itself opens no connection without a window.
#include "../ProcessSupport.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <memory>
#include <dirent.h>
#include <unistd.h>

namespace
{
// An X server (Xvfb) on a display of its own, stopped when this goes.
class OwnServer
{
public:
    OwnServer()
    {
        folder.createDirectory();
        const auto displayFile = folder.getChildFile ("display");
        server = std::make_unique<process_support::Background> (
            juce::StringArray { "sh", "-c", "exec Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 800x600x24 3>\"$0\" 2>/dev/null",
                                displayFile.getFullPathName() },
            folder.getChildFile ("log"));
        for (int i = 0; i < 500 && server->running() && display.isEmpty(); ++i, juce::Thread::sleep (10))
            display = displayFile.loadFileAsString().trim();
    }

    ~OwnServer()
    {
        server.reset();
        folder.deleteRecursively();
    }

    bool running() const { return display.isNotEmpty() && server->running(); }

    // The sockets the server holds: the ones it listens on, and one for each client connected.
    int sockets() const
    {
        int count = 0;
        const juce::String fds = "/proc/" + juce::String (server->pid) + "/fd";
        if (auto* dir = ::opendir (fds.toRawUTF8()))
        {
            while (auto* entry = ::readdir (dir))
            {
                char target[64] = {};
                const auto link = fds + "/" + juce::String (entry->d_name);
                if (::readlink (link.toRawUTF8(), target, sizeof target - 1) > 0 && juce::String (target).startsWith ("socket:"))
                    ++count;
            }
            ::closedir (dir);
        }
        return count;
    }

    juce::String display;

private:
    juce::File folder = juce::File::createTempFile ("kvarn-x");
    std::unique_ptr<process_support::Background> server;
};

// DISPLAY names the given display while this lives.
struct DisplayNamed
{
    explicit DisplayNamed (const juce::String& display) : before (std::getenv ("DISPLAY") != nullptr ? std::getenv ("DISPLAY") : "")
    {
        setenv ("DISPLAY", display.toRawUTF8(), 1);
    }
    ~DisplayNamed() { setenv ("DISPLAY", before.toRawUTF8(), 1); }
    juce::String before;
};
} // namespace

// Loaded, played with notes and automation, saved and restored: the server sees no connection
// from the host's process at any of these steps (after each, the framework's message thread has
// had a moment to run).
TEST (XConnection, TheVst3InAHeadlessHostKeepsNoConnectionToTheXServer)
{
    OwnServer x;
    if (! x.running())
        GTEST_SKIP() << "no X server of its own (Xvfb -displayfd) could be started here";
    const DisplayNamed named (":" + x.display);
    const int alone = x.sockets();
    ASSERT_GT (alone, 0);

    const auto settle = [] { juce::Thread::sleep (300); };
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, juce::File (KVARN_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory().getFullPathName());
    ASSERT_EQ (found.size(), 1);
    juce::String error;
    auto plugin = format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    settle();
    EXPECT_EQ (x.sockets(), alone) << "loaded";

    plugin->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer midi;
    auto& parameters = plugin->getParameters();
    for (int block = 0; block < 200; ++block)
    {
        midi.clear();
        if (block % 20 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 48 + block / 20, 0.8f), 0);
        if (block % 20 == 10)
            midi.addEvent (juce::MidiMessage::noteOff (1, 48 + block / 20), 100);
        parameters[12]->setValue (static_cast<float> (block % 50) / 50.0f); // the filter, automated
        audio.clear();
        plugin->processBlock (audio, midi);
    }
    EXPECT_GT (audio.getMagnitude (0, 0, 512), 0.0f) << "it played";
    settle();
    EXPECT_EQ (x.sockets(), alone) << "played and automated";

    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    plugin->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    settle();
    EXPECT_EQ (x.sockets(), alone) << "saved and restored";

    plugin.reset();
    settle();
    EXPECT_EQ (x.sockets(), alone) << "gone";
}
