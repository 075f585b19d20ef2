#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

struct JackLibrary;

// What the standalone plays through on JACK: one client, "KVARN", with the audio outputs out_1 and
// out_2 and the MIDI input midi_in, and no audio inputs. Audio and MIDI share the client's one
// process cycle, so the MIDI input can never be left without cycles while the audio runs.
//
// The outputs are connected to the system's playback ports when the client opens (or as soon as
// the server shows them), unless the player has connected them elsewhere: then those connections,
// kept across starts through the settings, are made again. When the server goes away (jackd or
// PipeWire's JACK) the device stays open and silent, and opens a new client as soon as a server
// answers again; so does a device opened while no server runs, when JACK is waited for.
//
// libjack is loaded at run time, so where no JACK is installed the type simply lists no device.
class JackDeviceType : public juce::AudioIODeviceType
{
public:
    static constexpr const char* kTypeName = "JACK";
    static constexpr const char* kDeviceName = "JACK";
    static constexpr const char* kClientName = "KVARN";
    static constexpr const char* kMidiPort = "midi_in";

    JackDeviceType();
    ~JackDeviceType() override;

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

    // The connections of each output the player made, or none while they are the system's.
    // Kept by the type, so they outlive a device closed by a change of the settings; told to
    // `onConnectionsChanged` (on the message thread), and kept as text between starts.
    std::vector<juce::StringArray> chosenConnections;
    std::function<void()> onConnectionsChanged;
    juce::String connectionsText() const;
    void restoreConnections (const juce::String& text);

    // Whether a device opened while no server runs waits for one (JACK chosen by the player) or
    // fails, so that another type can be tried (the first start, before any choice).
    bool waitForServer = false;

private:
    friend class JackDevice;
    JackLibrary* jack;
};

// The MIDI that reached midi_in in the JACK cycle this thread runs, added to `midi` at its frames
// (nothing outside a cycle): for the audio callback the cycle calls. It takes no lock and, where
// `midi` has room for `room` bytes (MidiBuffer::ensureSize), allocates nothing: what does not fit
// is dropped.
void addJackMidiOfThisCycle (juce::MidiBuffer& midi, int numSamples, int room);

class JackDevice : public juce::AudioIODevice, private juce::Timer
{
public:
    explicit JackDevice (JackDeviceType& type);
    ~JackDevice() override;

    juce::StringArray getOutputChannelNames() override { return { "out_1", "out_2" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override;
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override { return bufferSize; }

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double sampleRate,
                       int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override { return running != nullptr; }
    juce::String getLastError() override { return lastError; }

    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override;
    int getInputLatencyInSamples() override { return 0; }

    // True while the device is open but its server has gone: it is silent and waits for one.
    bool waitingForServer() const { return opened && client == nullptr; }

private:
    struct Client;

    void timerCallback() override;

    bool connect();         // opens the client and its ports, activates it and routes the outputs
    void disconnect();      // closes the client, if there is one
    void routeOutputs();    // the chosen connections, or the system's playback ports
    void rememberRouting(); // keeps the player's connections when they are not the system's
    void prepare();         // tells the callback the rate and the block size, then lets it run
    void halt();            // no more cycles reach the callback, which is told so

    JackDeviceType& type;
    JackLibrary& jack;
    std::unique_ptr<Client> client;

    bool opened = false;
    juce::String lastError;
    double sampleRate = 48000.0;
    int bufferSize = 1024;
    juce::BigInteger activeOutputs;

    juce::AudioIODeviceCallback* callback = nullptr; // the one started, also while no server runs
    juce::CriticalSection callbackLock;              // held by the cycle while it calls `running`
    juce::AudioIODeviceCallback* running = nullptr;  // the callback cycles reach; null while halted
    int preparedSize = 0;                            // the block size `running` was prepared for
    int playbackPorts = 0;                           // the system's playback ports when it routed them
    bool routed = false;                             // some output connection has been made
    int reconnectTicks = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JackDevice)
};
