#include "standalone/CommandLine.h"
#include "standalone/Icon.h"
#include "standalone/Instrument.h"
#include "standalone/RunningInstance.h"
#include "standalone/StandaloneWindow.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <iostream>

namespace
{
// SIGTERM (logout, shutdown), SIGHUP (the terminal closed) and SIGINT (Ctrl+C) end the application
// as closing its window does. The handler only writes a byte into a pipe that the message loop
// watches; everything else happens there.
int wakePipe[2] = { -1, -1 };
constexpr int kQuitSignals[] = { SIGTERM, SIGHUP, SIGINT };

extern "C" void wakeToQuit (int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write (wakePipe[1], &byte, 1);
}

// The X server gone: Xlib ends the process once its handler returns, so what a quit keeps is kept
// there and then. The framework loads Xlib itself; its handler is called after ours.
using DisplayLostHandler = int (*) (Display*);
DisplayLostHandler frameworkDisplayLost = nullptr;
std::function<void()> keepBeforeTheEnd;

extern "C" int displayLost (Display* display)
{
    if (const auto keep = std::exchange (keepBeforeTheEnd, nullptr))
        keep();
    return frameworkDisplayLost != nullptr ? frameworkDisplayLost (display) : 0;
}

void watchTheDisplay (std::function<void()> keep)
{
    auto* xlib = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (xlib == nullptr)
        return;
    using Setter = DisplayLostHandler (*) (DisplayLostHandler);
    if (auto* set = reinterpret_cast<Setter> (::dlsym (xlib, "XSetIOErrorHandler")))
    {
        keepBeforeTheEnd = std::move (keep);
        frameworkDisplayLost = set (displayLost);
    }
    ::dlclose (xlib);
}
} // namespace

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

        // One instrument for each settings file: a later start hands its file to the one that runs.
        const auto soundFile = command.soundFile.isEmpty()
                                 ? juce::String()
                                 : juce::File::getCurrentWorkingDirectory().getChildFile (command.soundFile).getFullPathName();
        instance = std::make_unique<RunningInstance> (properties.getStorageParameters().getDefaultFile());
        switch (instance->start (soundFile))
        {
            case RunningInstance::Outcome::handedOver: return finish (0, {}, std::cout);
            case RunningInstance::Outcome::unanswered: return finish (1, "KVARN: " + instance->problem + "\n", std::cerr);
            case RunningInstance::Outcome::alone:
            case RunningInstance::Outcome::first:
                if (instance->problem.isNotEmpty())
                    std::cerr << "KVARN: " << instance->problem << "\n"
                              << std::flush;
                break;
        }

        if (! displayAnswers())
            return finish (1, "KVARN: no display; set DISPLAY or run it in a desktop session\n", std::cerr);

        quitOnSignals();
        auto& settings = *properties.getUserSettings();
        instrument = std::make_unique<Instrument> (settings);
        window = std::make_unique<StandaloneWindow> (*instrument, settings);
        if (instrument->devices().getCurrentAudioDevice() == nullptr)
            std::cerr << "KVARN: no audio output device could be opened; the instrument is silent until one is "
                         "chosen in Options > Audio/MIDI Settings\n"
                      << std::flush;
        window->setVisible (true);
        watchTheDisplay ([this] { keepForTheNextStart(); });
        if (soundFile.isNotEmpty())
            window->openSound (juce::File (soundFile));
        instance->listen ([this] (const juce::String& path) {
            if (window != nullptr)
                window->handOver (path.isEmpty() ? juce::File() : juce::File (path));
        });
    }

    // However the application ends (the window closed, a signal, the X server gone), the sound,
    // its file and the window's place are kept for the next start.
    void shutdown() override
    {
        if (instrument != nullptr)
            instrument->saveSound();
        window = nullptr;
        instrument = nullptr;
        properties.saveIfNeeded();
        if (wakePipe[0] >= 0)
            juce::LinuxEventLoop::unregisterFdCallback (wakePipe[0]);
        instance = nullptr; // only now may a later start become the instrument
    }

    void systemRequestedQuit() override { quitOnceDialogsClose(); }

private:
    void quitOnSignals()
    {
        if (::pipe2 (wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        // clang-format off
        juce::LinuxEventLoop::registerFdCallback (wakePipe[0],
                                                  [this] (int fd)
                                                  {
                                                      char bytes[16];
                                                      while (::read (fd, bytes, sizeof bytes) > 0) {}
                                                      quitOnceDialogsClose();
                                                  });
        // clang-format on
        struct sigaction action = {};
        action.sa_handler = wakeToQuit;
        action.sa_flags = SA_RESTART;
        sigemptyset (&action.sa_mask);
        for (const int signal : kQuitSignals)
            ::sigaction (signal, &action, nullptr);
    }

    // A quit, whatever asked for it: a dialog still open closes first, and the quit follows once it
    // has gone. A signal comes here straight, so that nothing waits for the player's answer.
    void quitOnceDialogsClose()
    {
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
            juce::Timer::callAfterDelay (100, [this] { quitOnceDialogsClose(); });
        else
            quit();
    }

    // What shutdown keeps, without touching the display: the X server has gone.
    void keepForTheNextStart()
    {
        if (window != nullptr)
            window->keepPlace();
        if (instrument != nullptr)
        {
            instrument->saveSound();
            instrument->devices().closeAudioDevice(); // the JACK client leaves at once
        }
        properties.saveIfNeeded();
    }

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
    std::unique_ptr<RunningInstance> instance;
};

JUCE_CREATE_APPLICATION_DEFINE (StandaloneApp)
