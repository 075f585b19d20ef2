// kvarn-snapshot: draws the editor exactly as a window of the given size shows it and writes the
// picture as a PNG.
#include "StateOptions.h"

#include "editor/Window.h"


namespace
{
constexpr const char* kProgram = "kvarn-snapshot";
constexpr int kLargestSide = 8192; // a host-imposed size beyond this is a typing mistake

const char* const kUsage =
    "usage: kvarn-snapshot [options] OUTPUT.png\n"
    "  --sound N     built-in sound 0..15 to start from (default: the default block)\n"
    "  --state FILE  a saved state block to load with setStateInformation\n"
    "  --set rK=V    set parameter K (0..95) to real value V; repeatable; applied after --sound/--state\n"
    "  --width W     window width 795..2120, the height derived as the editor does (default: the stored width)\n"
    "  --size WxH    a size imposed by the host, bars included (overrides --width)\n"
    "  --english     English faceplate (default: the language of the state, Swedish when new)\n"
    "  --hover K     knob or matrix cell 0..95 under the mouse\n"
    "  --note N      play a second of MIDI note N (0..127) first, so the oscilloscope shows a trace\n";

struct Settings
{
    StateOptions state;
    std::optional<int> width;
    std::optional<juce::Point<int>> size;
    bool english = false;
    std::optional<int> hover;
    std::optional<int> note;
    juce::File output;
};

juce::String parse (const juce::StringArray& args, Settings& settings)
{
    juce::StringArray positional;
    const auto option = [&] (const juce::String& name, const juce::String& value) -> juce::String
    {
        if (name == "--english")
        {
            settings.english = true;
            return {};
        }
        const auto n = parseInt (value);
        if (name == "--width")
        {
            if (! n || *n < Reactor::kMinEditorWidth || *n > Reactor::kMaxEditorWidth)
                return "--width takes 795..2120 pixels, not '" + value + "'";
            settings.width = *n;
        }
        else if (name == "--size")
        {
            const auto w = parseInt (value.upToFirstOccurrenceOf ("x", false, false));
            const auto h = parseInt (value.fromFirstOccurrenceOf ("x", false, false));
            if (! value.contains ("x") || ! w || ! h || *w < 1 || *h < 1 || *w > kLargestSide || *h > kLargestSide)
                return "--size takes WxH, each 1.." + juce::String (kLargestSide) + " pixels, not '" + value + "'";
            settings.size = juce::Point<int> (*w, *h);
        }
        else if (name == "--hover")
        {
            if (! n || *n < 0 || *n >= gj::kNumParams)
                return "--hover takes a control 0..95, not '" + value + "'";
            settings.hover = *n;
        }
        else if (name == "--note")
        {
            if (! n || *n < 0 || *n > 127)
                return "--note takes a MIDI note 0..127, not '" + value + "'";
            settings.note = *n;
        }
        else
            return "unknown option " + name;
        return {};
    };
    if (const auto error = walkCommandLine (args, settings.state, { "--english" }, option, positional); error.isNotEmpty())
        return error;

    if (positional.size() != 1)
        return "expected one OUTPUT.png";
    settings.output = juce::File::getCurrentWorkingDirectory().getChildFile (positional[0]);
    if (! settings.output.getParentDirectory().isDirectory())
        return "no folder for '" + positional[0] + "'";
    return {};
}

// One second of the note, held, as a host at 48 kHz would play it.
void play (Reactor& reactor, int note)
{
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 480;
    reactor.setPlayConfigDetails (0, 2, kRate, kBlock);
    reactor.prepareToPlay (kRate, kBlock);

    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    for (int block = 0; block < static_cast<int> (kRate) / kBlock; ++block)
    {
        buffer.clear();
        midi.clear();
        if (block == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, static_cast<juce::uint8> (100)), 0);
        reactor.processBlock (buffer, midi);
    }
    reactor.releaseResources();
}
} // namespace

int main (int argc, char** argv)
{
    const auto args = argumentsOf (argc, argv);
    if (const auto code = usageRequested (args, kUsage))
        return *code;

    Settings settings;
    if (const auto error = parse (args, settings); error.isNotEmpty())
        return failWith (kProgram, error);

    juce::ScopedJuceInitialiser_GUI framework;
    juce::String error;
    const auto instrument = makeInstrument (settings.state, error);
    if (error.isNotEmpty())
        return failWith (kProgram, error);
    auto& reactor = *instrument;
    if (settings.english)
        reactor.english.store (true);
    if (settings.width)
        reactor.editorWidth.store (*settings.width);
    if (settings.note)
        play (reactor, *settings.note);

    juce::Image picture;
    {
        Window window (reactor);
        if (settings.size)
            window.setSize (settings.size->x, settings.size->y);
        if (settings.hover)
            window.panel.hover = *settings.hover;
        picture = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
    }

    // Encoded in memory first; replaceWithData writes a temporary sibling and moves it into place,
    // so a failure never leaves a half-written picture.
    juce::MemoryOutputStream png;
    if (! picture.isValid() || ! juce::PNGImageFormat().writeImageToStream (picture, png)
        || ! settings.output.replaceWithData (png.getData(), png.getDataSize()))
        return failWith (kProgram, "cannot write '" + settings.output.getFullPathName() + "'");
    return 0;
}
