// kvarn-snapshot: draws the editor exactly as a window of the given size shows it and writes the
// picture as a PNG.
#include "OutputFile.h"
#include "StateOptions.h"

#include "editor/Window.h"

namespace
{
// Reads the command line, sets up an instrument, paints its editor off screen and writes the image
// as a PNG. The handlers bound in commandLine fill Settings while parse runs, and parse also
// checks the output name before any instrument exists. main then applies the settings in a fixed
// order: everything that changes the instrument, including a played note, comes before the window
// is built, and the size and hover are set on the window itself just before it is painted.
constexpr const char* kProgram = "kvarn-snapshot";
constexpr int kLargestSide = 8192; // a host-imposed size beyond this is a typing mistake

const char* const kHelpHead =
    "Usage: kvarn-snapshot [options] OUTPUT.png\n"
    "Draws the KVARN synthesizer's faceplate exactly as a window of the given size shows it and\n"
    "writes the picture as a PNG file.\n";

// The option handlers keep references to these fields, so this object must outlive the CommandLine
// and stay where it is. An empty optional leaves the instrument's own value alone.
struct Settings
{
    StateOptions state;
    std::optional<int> width;
    std::optional<juce::Point<int>> size;
    bool english = false;
    std::optional<int> hover;
    std::optional<int> note;
    OutputFile output;
    Request request = Request::work;
};

// Every option of the program, from which its command line is read and its help written.
CommandLine commandLine (Settings& settings)
{
    // Numbers arrive as double. The returned handler refers to the Settings field itself, not to
    // the parameter, so it stays valid after this lambda returns.
    const auto whole = [] (std::optional<int>& into) { return [&into] (double v) { into = static_cast<int> (v); }; };
    // clang-format off
    const auto size = [&settings] (const juce::String& value) -> juce::String
    {
        // "1200x700" splits into 1200 and 700. The x must be lower case: "1200X700" fails the
        // contains test below.
        const auto w = parseInt (value.upToFirstOccurrenceOf ("x", false, false));
        const auto h = parseInt (value.fromFirstOccurrenceOf ("x", false, false));
        if (! value.contains ("x") || ! w || ! h || *w < 1 || *h < 1 || *w > kLargestSide || *h > kLargestSide)
            return "--size takes WxH, each 1.." + juce::String (kLargestSide) + " pixels, not '" + value + "'";
        settings.size = juce::Point<int> (*w, *h);
        return {};
    };
    return { kProgram, kHelpHead, {
        settings.state.options(),
        { "Picture:", {
            { "--width", "W", "window width 795..2120, the height derived as the editor does\n"
                              "(default: the stored width)",
              Range { Reactor::kMinEditorWidth, Reactor::kMaxEditorWidth, true, "795..2120 pixels" }, whole (settings.width) },
            { "--size", "WxH", "a size imposed by the host, bars included (overrides --width)", {}, {}, size },
            { "--english", nullptr, "English faceplate (default: the language of the state, Swedish when new)",
              {}, {}, [&settings] (const juce::String&) { settings.english = true; return juce::String(); } },
            { "--hover", "K", "knob or matrix cell 0..95 under the mouse",
              Range { 0, gj::kNumParams - 1, true, "a control 0..95" }, whole (settings.hover) },
            { "--note", "N", "play a second of MIDI note N (0..127) first, so the oscilloscope shows\n"
                             "a trace",
              Range { 0, 127, true, "a MIDI note 0..127" }, whole (settings.note) },
          },
          outputRules ({ { "OUTPUT.png", FileKind::png } }) },
        informationOptions (settings.request),
    } };
    // clang-format on
}

// Returns the error text, or an empty string both on success and when only information was asked
// for.
juce::String parse (const juce::StringArray& args, Settings& settings)
{
    juce::StringArray positional;
    if (const auto error = commandLine (settings).parse (args, positional); error.isNotEmpty())
        return error;
    if (settings.request != Request::work)
        return {};

    if (positional.size() != 1)
        return "expected one OUTPUT.png, not " + juce::String (positional.size()) + " file names";
    std::vector<juce::File> inputs;
    // The sound file counts as an input so that the output check can refuse to overwrite it.
    if (settings.state.stateFile)
        inputs.push_back (*settings.state.stateFile);
    // clang-format off
    const auto hint = [&] (FileKind found) -> juce::String
    {
        // Reading positional[0] is safe here, since exactly one name was required above.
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
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 480;
    reactor.setPlayConfigDetails (0, 2, kRate, kBlock);
    reactor.prepareToPlay (kRate, kBlock);

    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    // 48000 / 480 gives 100 blocks of 10 ms, one second in all.
    for (int block = 0; block < static_cast<int> (kRate) / kBlock; ++block)
    {
        buffer.clear();
        // The buffer is reused, so without this the note-on would be sent again in every block.
        midi.clear();
        if (block == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, static_cast<juce::uint8> (100)), 0);
        reactor.processBlock (buffer, midi);
    }
    // No note-off was sent: the note is still held when playing ends.
    reactor.releaseResources();
}
} // namespace

int main (int argc, char** argv)
{
    Settings settings;
    const auto line = commandLine (settings);
    if (const auto code = startProgram (argc, argv, line, settings.request, [&settings] (const auto& args) { return parse (args, settings); }))
        return *code;

    // JUCE's GUI must be running before any component is made. Declared before the instrument,
    // this is destroyed after it.
    juce::ScopedJuceInitialiser_GUI framework;
    const auto instrument = makeInstrument (settings.state);
    auto& reactor = *instrument;
    if (settings.english)
        reactor.english.store (true);
    if (settings.width)
        reactor.editorWidth.store (*settings.width);
    if (settings.note)
        play (reactor, *settings.note);

    juce::Image picture;
    {
        // The inner scope destroys the window once the picture is taken, while the instrument it
        // refers to still exists.
        Window window (reactor);
        // Coming after construction, this replaces whatever size the window gave itself, which is
        // how --size overrides --width.
        if (settings.size)
            window.setSize (settings.size->x, settings.size->y);
        if (settings.hover)
            window.panel.highlight (*settings.hover);
        picture = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
    }

    // Encoding into memory first means that a failed drawing or encoding returns before anything
    // is written to the output.
    juce::MemoryOutputStream png;
    if (! picture.isValid() || ! juce::PNGImageFormat().writeImageToStream (picture, png))
        return failWith (kProgram, "cannot draw the picture");
    if (const auto failure = writeWhole (settings.output, png.getData(), png.getDataSize()); failure.isNotEmpty())
        return failWith (kProgram, failure);
    return 0;
}
