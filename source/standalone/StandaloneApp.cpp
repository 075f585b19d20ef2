/*
 * Runs the program from start to exit. Commands that only print or write something end in finish()
 * before any audio or window exists; playing builds the instrument, then the window on top of it,
 * both working on the one settings object. Quitting leads to shutdown(), which stores the sound,
 * takes the two down in reverse order and writes the settings last.
 */
#include "standalone/CommandLine.h"
#include "standalone/Icon.h"
#include "standalone/Instrument.h"
#include "standalone/StandaloneWindow.h"

#include <iostream>

// The standalone application: the command line first, then the instrument and its window; the
// settings file is the one the framework's own standalone application keeps,
// ~/.config/KVARN.settings.
class StandaloneApp : public juce::JUCEApplication
{
public:
    StandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = JucePlugin_Name;
        options.filenameSuffix = ".settings";
        options.folderName = "~/.config";
        properties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        const auto command = CommandLine::parse (getCommandLineParameterArray());
        switch (command.action)
        {
            case CommandLine::Action::help: return finish (0, CommandLine::usage(), std::cout);
            case CommandLine::Action::version: return finish (0, CommandLine::version() + "\n", std::cout);
            case CommandLine::Action::error:
                return finish (2, "KVARN: " + command.problem + "; see KVARN --help\n", std::cerr);
            case CommandLine::Action::writeIcon:
            {
                // A FileOutputStream on an existing file appends to it, so the old file has to go
                // first or the new PNG would land behind its bytes.
                const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (command.iconFile);
                file.deleteFile();
                juce::FileOutputStream out (file);
                juce::PNGImageFormat png;
                if (! out.openedOk() || ! png.writeImageToStream (icon (command.iconSize), out))
                    return finish (1, "KVARN: cannot write " + command.iconFile + "\n", std::cerr);
                return finish (0, {}, std::cout);
            }
            case CommandLine::Action::play: break;
        }

        // Asked only now, so that the help, version and icon commands also work where there is no
        // display.
        if (! displayAnswers())
            return finish (1, "KVARN: no display; set DISPLAY or run it in a desktop session\n", std::cerr);

        auto& settings = *properties.getUserSettings();
        instrument = std::make_unique<Instrument> (settings);
        window = std::make_unique<StandaloneWindow> (*instrument, settings);
        if (instrument->devices().getCurrentAudioDevice() == nullptr)
            std::cerr << "KVARN: no audio output device could be opened; the instrument is silent until one is "
                         "chosen in Options > Audio/MIDI Settings\n"
                      << std::flush;
        window->setVisible (true);
        // A relative name counts from the directory the program was started in; an absolute path
        // is taken as it is. The window is already visible, so a failure can be shown on it.
        if (command.soundFile.isNotEmpty())
            window->openSound (juce::File::getCurrentWorkingDirectory().getChildFile (command.soundFile));
    }

    // However the application ends (the window closed, Ctrl+C in a terminal), the sound is kept
    // for the next start.
    void shutdown() override
    {
        // Both pointers are still null when initialise() ended in finish().
        if (instrument != nullptr)
            instrument->saveSound();
        // The window holds a reference to the instrument and uses it in its destructor, so it goes
        // first. That destructor also stores the window's position, which is why the settings are
        // saved after it.
        window = nullptr;
        instrument = nullptr;
        properties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        // A dialog still open closes first; the request comes back once it has gone.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            // clang-format off
            juce::Timer::callAfterDelay (100,
                                         []
                                         {
                                             // The application is looked up again because it may
                                             // be gone when the delay ends.
                                             if (auto* app = JUCEApplicationBase::getInstance())
                                                 app->systemRequestedQuit();
                                         });
            // clang-format on
        }
        else
        {
            quit();
        }
    }

private:
    // Leaves the exit status for the caller's shell: 0 for success, 1 for something that failed
    // while running, 2 for a command line that could not be understood. quit() only asks the
    // message loop to end, so callers must return straight after this.
    void finish (int status, const juce::String& message, std::ostream& stream)
    {
        stream << message << std::flush;
        setApplicationReturnValue (status);
        quit();
    }

    juce::ApplicationProperties properties;
    std::unique_ptr<Instrument> instrument;
    std::unique_ptr<StandaloneWindow> window;
};

JUCE_CREATE_APPLICATION_DEFINE (StandaloneApp)
