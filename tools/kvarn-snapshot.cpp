// kvarn-snapshot: draws the editor exactly as a window of the given size shows it and writes the
// picture as a PNG.
#include "OutputFile.h"
#include "StateOptions.h"

#include "editor/Window.h"

namespace
{
// Turns the command line into one Settings object, builds an instrument from the chosen state,
// lays the overrides on it and renders its editor window into an image. Control runs straight down
// main: options, instrument, optional second of audio, window, PNG. The order matters, because the
// window is drawn from whatever the instrument holds when it is built. The output is checked
// during parsing but written only as the last step.
constexpr const char* kProgram = "kvarn-snapshot";
constexpr int kLargestSide = 8192; // a host-imposed size beyond this is a typing mistake

const char* const kHelpHead =
    "Usage: kvarn-snapshot [options] OUTPUT.png\n"
    "Draws the KVARN synthesizer's faceplate exactly as a window of the given size shows it and\n"
    "writes the picture as a PNG file.\n";

const char* const kHelpOwn =
    "Picture:\n"
    "  --width W          window width 795..2120, the height derived as the editor does\n"
    "                     (default: the stored width)\n"
    "  --size WxH         a size imposed by the host, bars included (overrides --width)\n"
    "  --english          English faceplate (default: the language of the state, Swedish when new)\n"
    "  --hover K          knob or matrix cell 0..95 under the mouse\n"
    "  --note N           play a second of MIDI note N (0..127) first, so the oscilloscope shows\n"
    "                     a trace\n"
    "\n"
    "OUTPUT.png is written to a hidden temporary file beside it and moved into place when\n"
    "complete. An existing file is replaced only when it is empty or already holds a PNG;\n"
    "anything else is refused and left as it is. A name ending in another format's extension\n"
    "(.jpg .jpeg .wav .mp3 .flac .ogg .opus .aif .aiff .mid .midi) is refused. A symbolic link\n"
    "is followed and its target written; a character device or FIFO is written straight into;\n"
    "'-' is standard output. A folder, a socket, a link into a missing folder and the state\n"
    "file are refused.\n";

// An empty optional means the option was not given, and main then leaves the instrument's or the
// window's own value alone.
struct Settings
{
    StateOptions state;
    std::optional<int> width;
    std::optional<juce::Point<int>> size;
    bool english = false;
    std::optional<int> hover;
    std::optional<int> note;
    OutputFile output;
};

// Returns an empty string on success and the message to show otherwise. Success with a request
// other than work leaves settings.output unchecked.
juce::String parse (const juce::StringArray& args, Settings& settings, Request& request)
{
    juce::StringArray positional;
    // clang-format off
    const auto option = [&] (const juce::String& name, const juce::String& value) -> juce::String
    {
        // Handled before parseInt because this flag carries no number.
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
            // Without an "x", upToFirstOccurrenceOf returns the whole text, so "1200" would still
            // give a width; the contains test refuses it. "1200x800" splits into 1200 and 800.
            if (! value.contains ("x") || ! w || ! h || *w < 1 || *h < 1 || *w > kLargestSide || *h > kLargestSide)
                return "--size takes WxH, each 1.." + juce::String (kLargestSide) + " pixels, not '" + value + "'";
            settings.size = juce::Point<int> (*w, *h);
        }
        else if (name == "--hover")
        {
            // The limit is exclusive. The range in the message is written out by hand, so it has
            // to change together with kNumParams.
            if (! n || *n < 0 || *n >= gj::kNumParams)
                return "--hover takes a control 0..95, not '" + value + "'";
            settings.hover = *n;
        }
        else
        {
            // This last branch takes every name not matched above, so a new entry in valued needs
            // its own branch before it.
            if (! n || *n < 0 || *n > 127)
                return "--note takes a MIDI note 0..127, not '" + value + "'";
            settings.note = *n;
        }
        return {};
    };
    // clang-format on
    const juce::StringArray valued { "--width", "--size", "--hover", "--note" };
    if (const auto error = walkCommandLine (args, settings.state, valued, { "--english" }, option, positional, request); error.isNotEmpty())
        return error;
    // Leaves before the file names are counted, so such a request needs no OUTPUT.png.
    if (request != Request::work)
        return {};

    if (positional.size() != 1)
        return "expected one OUTPUT.png, not " + juce::String (positional.size()) + " file names";
    // The state file is handed to the check as an input, so that it can be refused as the output.
    std::vector<juce::File> inputs;
    if (settings.state.stateFile)
        inputs.push_back (*settings.state.stateFile);
    // clang-format off
    const auto hint = [&] (FileKind found) -> juce::String
    {
        if (found == FileKind::stateBlock)
            return "to draw its sound, name an output: kvarn-snapshot --state " + shellWord (positional[0]) + " OUT.png";
        return {};
    };
    // clang-format on
    return settings.output.check (positional[0], inputs, FileKind::png, hint);
}

// One second of the note, held, as a host at 48 kHz would play it.
void play (Reactor& reactor, int note)
{
    // 48000 / 480 gives 100 blocks of 10 ms each, exactly one second.
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 480;
    reactor.setPlayConfigDetails (0, 2, kRate, kBlock);
    reactor.prepareToPlay (kRate, kBlock);

    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    for (int block = 0; block < static_cast<int> (kRate) / kBlock; ++block)
    {
        buffer.clear();
        // Emptied for each block so that the note-on from the first one cannot be sent again.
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
    Settings settings;
    const auto parseInto = [&settings] (const juce::StringArray& args, Request& request) { return parse (args, settings, request); };
    // Tests whether there is a code, not its value, so an exit code of 0 ends the program here
    // too.
    if (const auto code = startProgram (argc, argv, kProgram, helpText (kHelpHead, kHelpOwn), parseInto))
        return *code;

    // Declared before the instrument and the window so that it is destroyed after them.
    juce::ScopedJuceInitialiser_GUI framework;
    juce::String error;
    const auto instrument = makeInstrument (settings.state, error);
    if (error.isNotEmpty())
        return failWith (kProgram, error);
    auto& reactor = *instrument;
    if (settings.english)
        reactor.english.store (true);
    // Set before the window exists, so that its constructor can find the width; a --size is
    // applied afterwards and wins.
    if (settings.width)
        reactor.editorWidth.store (*settings.width);
    if (settings.note)
        play (reactor, *settings.note);

    // Lives outside the block so that the image outlasts the window it is taken from.
    juce::Image picture;
    {
        Window window (reactor);
        if (settings.size)
            window.setSize (settings.size->x, settings.size->y);
        if (settings.hover)
            window.panel.hover = *settings.hover;
        // Scale 1.0 makes one pixel per unit: a 1200 by 800 window gives a 1200 by 800 picture.
        picture = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
    }

    // Encoded in memory first, so a drawing or encoding failure returns before anything is written
    // to the output.
    juce::MemoryOutputStream png;
    if (! picture.isValid() || ! juce::PNGImageFormat().writeImageToStream (picture, png))
        return failWith (kProgram, "cannot draw the picture");
    if (const auto failure = writeWhole (settings.output, png.getData(), png.getDataSize()); failure.isNotEmpty())
        return failWith (kProgram, failure);
    return 0;
}
