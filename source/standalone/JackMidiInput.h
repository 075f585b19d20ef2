#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

// A JACK MIDI input, the client "KVARN MIDI" with the port "in", whose events go into the given
// collector like those of any other MIDI input. libjack is loaded at run time, so where no JACK
// is installed open() simply fails.
class JackMidiInput
{
public:
    explicit JackMidiInput (juce::MidiMessageCollector& collector);
    ~JackMidiInput();

    bool open(); // connects to a running server without starting one; true when the port exists
    void close();
    bool isOpen() const;

    static constexpr const char* kClientName = "KVARN MIDI";

    // libjack's own messages on stderr, off while the standalone looks for a server at start-up
    // (where no server runs, every look prints several lines), on again afterwards.
    static void libraryMessages (bool shown);

private:
    struct Client;
    juce::MidiMessageCollector& collector;
    std::unique_ptr<Client> client;
};
