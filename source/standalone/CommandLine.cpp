/*
 * Turns the program's arguments into one CommandLine record, supplies the texts for help and
 * version, and probes whether an X display can be reached. Parsing only fills in the record: it
 * opens no file and prints nothing, so acting on `action` is left to the caller, who reads the
 * icon, sound or problem fields that go with it. The display probe stands apart and shares no
 * state with the rest.
 */
#include "standalone/CommandLine.h"

// The first argument picks the branch, and the order of the branches matters: exact forms with the
// right count come first, then known options with a wrong count, then whatever else starts with a
// dash, and only what is left is taken as a sound file. A file whose name starts with a dash
// therefore needs a path before it, such as ./-a.kvarn.
CommandLine CommandLine::parse (const juce::StringArray& arguments)
{
    CommandLine result;
    // clang-format off
    const auto fail = [&] (const juce::String& problem)
    {
        // Works on `result` by reference, so fields filled before the failure stay set beside the
        // problem.
        result.action = Action::error;
        result.problem = problem;
        return result;
    };
    // clang-format on

    if (arguments.isEmpty())
        return result;
    const auto& first = arguments[0];
    if ((first == "--help" || first == "-h") && arguments.size() == 1)
        result.action = Action::help;
    else if (first == "--version" && arguments.size() == 1)
        result.action = Action::version;
    else if (first == "--write-icon" && arguments.size() == 3)
    {
        result.action = Action::writeIcon;
        result.iconSize = arguments[1].getIntValue();
        result.iconFile = arguments[2];
        // getIntValue stops at the first character that is no digit, so "64px" would pass as 64
        // without the check on the characters. An empty size passes that check but reads as 0,
        // which is below 16.
        if (! arguments[1].containsOnly ("0123456789") || result.iconSize < 16 || result.iconSize > 1024)
            return fail ("--write-icon: the size must be 16..1024 pixels, not '" + arguments[1] + "'");
    }
    else if (first == "--write-icon")
        return fail ("--write-icon needs a size and a file");
    else if (arguments.size() > 1 && (first == "--help" || first == "--version"))
        return fail (first + " takes nothing after it");
    else if (first.startsWith ("-"))
        return fail ("unknown option '" + first + "'");
    else if (arguments.size() > 1)
        return fail ("one sound file at a time, not " + juce::String (arguments.size()) + " arguments");
    else
        result.soundFile = first;
    return result;
}

juce::String CommandLine::version()
{
    return juce::String (JucePlugin_Name) + " " + JucePlugin_VersionString;
}

juce::String CommandLine::usage()
{
    // The icon's range and the 400 bytes are written out by hand here, so they have to change
    // together with the check in parse and with StateBlock::kSize.
    return "Usage: KVARN [OPTION | FILE.kvarn]\n"
           "The KVARN monophonic synthesizer as a desktop application. Without options it opens\n"
           "the instrument's window; with a sound file, the window with that sound.\n"
           "\n"
           "  --help                  print this help and exit\n"
           "  --version               print the version and exit\n"
           "  --write-icon SIZE FILE  write the application icon, SIZE pixels square (16..1024),\n"
           "                          to FILE as PNG, and exit\n"
           "\n"
           "Sound: with no saved choice, KVARN plays through a running JACK server (PipeWire's\n"
           "JACK as well), as the client KVARN with the outputs out_1 and out_2 and the MIDI input\n"
           "midi_in, and otherwise through the default ALSA device; Options > Audio/MIDI Settings\n"
           "picks the device type, the device and the MIDI inputs, and the choice is kept. When the\n"
           "JACK server stops, KVARN waits for it and connects again once it runs.\n"
           "\n"
           "Playing from the computer keyboard, in the KVARN window: A W S E D F T G Y H U J K O L P\n"
           "; ' are piano keys from C, Z and X move an octave down and up, C and V make the velocity\n"
           "softer and harder; the title shows the keys' range and velocity. Escape (or Options >\n"
           "All notes off) lets every note go.\n"
           "\n"
           "MIDI learn: Options > Learn MIDI controller, then touch a knob, a matrix cell or a pad\n"
           "axis and move a controller; from then on the controller turns it, each burst of movement\n"
           "one undo step.\n"
           "\n"
           "Sounds: Options > Open sound (Ctrl+O), Save sound (Ctrl+S) and Save sound as\n"
           "(Ctrl+Shift+S) read and write sound files (*.kvarn, 400 bytes), by default in the folder\n"
           "KVARN of your documents folder. The title names the file and marks with * a sound changed\n"
           "since it was opened or saved; before such changes are replaced, KVARN asks whether to save\n"
           "them. Ctrl+Z undoes a change to the sound, Ctrl+Shift+Z or Ctrl+Y redoes it; Ctrl+Q quits.\n"
           "\n"
           "One instrument: a sound file given to KVARN while it runs (here, or from a file manager)\n"
           "opens in the running window, and this start exits with status 0.\n"
           "\n"
           "Files: ~/.config/KVARN.settings holds the audio and MIDI devices, the last sound, the\n"
           "sound file and the recent ones, the MIDI controllers' bindings and the window position;\n"
           "~/Tolvbit/GJUTERIET.settings the faceplate language.\n"
           "\n"
           "Exit status: 0 on success, 1 when there is no display, the icon cannot be written or a\n"
           "running KVARN does not answer, 2 for a wrong option. A sound file that cannot be opened is\n"
           "said in a message, and the window opens with the sound it had.\n";
}

bool displayAnswers()
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        return false;

    // Asked through libX11 loaded here, as the framework loads it, before the framework opens it.
    juce::DynamicLibrary x11;
    if (! x11.open ("libX11.so.6"))
        return false;
    using Open = void* (*) (const char*);
    using Close = int (*) (void*);
    // Both pointers lead into the library and hold only while `x11` lives, since its destructor
    // closes the library.
    const auto open = reinterpret_cast<Open> (x11.getFunction ("XOpenDisplay"));
    const auto close = reinterpret_cast<Close> (x11.getFunction ("XCloseDisplay"));
    // Both are required before connecting, so that a display once opened can be closed again.
    if (open == nullptr || close == nullptr)
        return false;
    // A null name makes Xlib take the one in DISPLAY; null comes back when the connection cannot
    // be made.
    auto* display = open (nullptr);
    if (display == nullptr)
        return false;
    close (display);
    return true;
}
