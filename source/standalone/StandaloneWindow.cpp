#include "standalone/StandaloneWindow.h"

#include "standalone/JackDevice.h"

#include <cmath>
#include <iostream>

namespace
{
constexpr int kUnset = -100000; // a window position the settings do not hold

// The window's place, in the settings' keys of the framework's standalone.
constexpr const char* kWindowX = "windowX";
constexpr const char* kWindowY = "windowY";

const juce::String kEllipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");

// "C4" for middle C.
juce::String noteName (int note)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    return names[note % 12] + juce::String (note / 12 - 1);
}
} // namespace

StandaloneWindow::StandaloneWindow (Instrument& owner, juce::PropertySet& store)
    : DocumentWindow (JucePlugin_Name, juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                      DocumentWindow::minimiseButton | DocumentWindow::closeButton),
      instrument (owner),
      settings (store),
      keys ([this] (const juce::MidiMessage& m) { instrument.play (m); }),
      sounds (owner.processor(), store)
{
    setTitleBarButtonsRequired (DocumentWindow::minimiseButton | DocumentWindow::closeButton, false);
    Component::addAndMakeVisible (optionsButton);
    optionsButton.setTriggeredOnMouseDown (true);
    optionsButton.onClick = [this] { showMenu(); };

    // The faceplate's own corner resizes it, and the window follows.
    editor.reset (instrument.processor().createEditorIfNeeded());
    if (const auto* own = editor->getConstrainer())
        faceplateLimits = { own->getMinimumWidth(), own->getMinimumHeight(), own->getMaximumWidth(), own->getFixedAspectRatio() };
    setContentNonOwned (editor.get(), true);
    setResizable (false, false);

    const int x = settings.getIntValue (kWindowX, kUnset), y = settings.getIntValue (kWindowY, kUnset);
    if (x != kUnset && y != kUnset)
        setTopLeftPosition (x, y);
    else if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        setCentrePosition (display->userArea.getCentre());
    fitToScreen (true);

    instrument.devices().addChangeListener (this);
    followDevice();
    startTimerHz (4); // the title's mark follows the sound's changes
}

StandaloneWindow::~StandaloneWindow()
{
    stopTimer();
    instrument.devices().removeChangeListener (this);
    keepPlace();
    chooser.reset();
    clearContentComponent();
    instrument.processor().editorBeingDeleted (editor.get());
    editor.reset();
}

void StandaloneWindow::keepPlace()
{
    settings.setValue (kWindowX, getX());
    settings.setValue (kWindowY, getY());
}

void StandaloneWindow::openSound (const juce::File& file)
{
    const auto problem = sounds.open (file);
    if (problem.isNotEmpty())
        tell ("Sound not opened", problem);
    showTitle();
}

void StandaloneWindow::panic()
{
    keys.releaseAll();
    instrument.play (juce::MidiMessage::allNotesOff (KeyboardNotes::kChannel));
}

bool StandaloneWindow::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        panic();
        return true;
    }
    if (keys.press (key))
    {
        showTitle(); // the octave or the velocity may have changed
        return true;
    }
    return DocumentWindow::keyPressed (key);
}

bool StandaloneWindow::keyStateChanged (bool isKeyDown)
{
    if (! isKeyDown)
        keys.release ([] (int keyCode) { return juce::KeyPress::isKeyCurrentlyDown (keyCode); });
    return DocumentWindow::keyStateChanged (isKeyDown);
}

void StandaloneWindow::activeWindowStatusChanged()
{
    DocumentWindow::activeWindowStatusChanged();
    if (! isActiveWindow())
        keys.releaseAll();
}

void StandaloneWindow::closeButtonPressed()
{
    juce::JUCEApplicationBase::getInstance()->systemRequestedQuit();
}

void StandaloneWindow::resized()
{
    DocumentWindow::resized();
    optionsButton.setBounds (8, 6, 60, getTitleBarHeight() - 8);
}

void StandaloneWindow::moved()
{
    DocumentWindow::moved();
    if (editor != nullptr)
        fitToScreen (false);
}

//==============================================================================
void StandaloneWindow::showMenu()
{
    juce::PopupMenu recent;
    sounds.recent.createPopupMenuItems (recent, recentItems, false, true);

    juce::PopupMenu::Item panicEntry ("All notes off");
    panicEntry.itemID = panicItem;
    panicEntry.shortcutKeyDescription = "Esc";

    juce::PopupMenu menu;
    menu.addItem (settingsItem, "Audio/MIDI Settings" + kEllipsis);
    menu.addSeparator();
    menu.addItem (openItem, "Open sound" + kEllipsis);
    menu.addItem (saveItem, "Save sound");
    menu.addItem (saveAsItem, "Save sound as" + kEllipsis);
    menu.addSubMenu ("Recent sounds", recent, recent.getNumItems() > 0);
    menu.addSeparator();
    menu.addItem (panicEntry);
    menu.addSeparator();
    instrument.learn().addToMenu (menu, learnItems); // MIDI learn
    menu.addSeparator();
    menu.addItem (resetItem, "Reset to the default sound");

    juce::Component::SafePointer<StandaloneWindow> window (this);
    const auto chosen = [window] (int item) { if (window != nullptr) window->choose (item); };
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&optionsButton), chosen);
}

void StandaloneWindow::choose (int item)
{
    switch (item)
    {
        case settingsItem: return instrument.showSettings();
        case openItem: return chooseFileToOpen();
        case saveItem: return sounds.file() != juce::File() ? saveSound (sounds.file()) : chooseFileToSave();
        case saveAsItem: return chooseFileToSave();
        case panicItem: return panic();
        case resetItem:
            instrument.resetSound();
            sounds.forget();
            return showTitle();
        default:
            if (instrument.learn().choose (item, learnItems))
                return showTitle();
            if (item >= recentItems && item < recentItems + sounds.recent.getNumFiles())
                openSound (sounds.recent.getFile (item - recentItems));
            return;
    }
}

void StandaloneWindow::chooseFileToOpen()
{
    const auto folder = SoundFiles::folder();
    const auto start = sounds.file() != juce::File() ? sounds.file().getParentDirectory()
                     : folder.isDirectory()          ? folder
                                                     : folder.getParentDirectory();
    chooser = std::make_unique<juce::FileChooser> ("Open sound", start, juce::String ("*") + SoundFiles::kExtension);
    const auto mode = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    chooser->launchAsync (mode, [this] (const juce::FileChooser& chosen) { opened (chosen.getResult()); });
}

void StandaloneWindow::opened (const juce::File& file)
{
    if (file != juce::File())
        openSound (file);
}

void StandaloneWindow::chooseFileToSave()
{
    auto start = sounds.file();
    if (start == juce::File())
    {
        // A new sound goes into the documents folder's KVARN, made for the first one.
        SoundFiles::folder().createDirectory();
        start = SoundFiles::folder().getChildFile (sounds.suggestedName() + SoundFiles::kExtension);
    }
    chooser = std::make_unique<juce::FileChooser> ("Save sound", start, juce::String ("*") + SoundFiles::kExtension);
    const auto mode = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                    | juce::FileBrowserComponent::warnAboutOverwriting;
    chooser->launchAsync (mode, [this] (const juce::FileChooser& chosen) { saved (chosen.getResult()); });
}

void StandaloneWindow::saved (juce::File file)
{
    if (file == juce::File())
        return;
    if (file.hasFileExtension (SoundFiles::kExtension))
        return saveSound (file);

    // The dialog asked about the name as typed; the file gets the extension, so a file of that
    // name is asked about here.
    file = file.getSiblingFile (file.getFileName() + SoundFiles::kExtension);
    if (! file.exists())
        return saveSound (file);
    juce::Component::SafePointer<StandaloneWindow> window (this);
    const auto replace = [window, file] (int answer) { if (window != nullptr && answer != 0) window->saveSound (file); };
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Replace sound?",
                                        file.getFileName() + " exists already. Replace it?", "Replace", "Cancel", this,
                                        juce::ModalCallbackFunction::create (replace));
}

void StandaloneWindow::saveSound (const juce::File& file)
{
    const auto problem = sounds.save (file);
    if (problem.isNotEmpty())
        tell ("Sound not saved", problem);
    showTitle();
}

void StandaloneWindow::tell (const juce::String& heading, const juce::String& problem)
{
    std::cerr << "KVARN: " << problem << std::endl;
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, heading, problem, "OK", this);
}

//==============================================================================
juce::String StandaloneWindow::title() const
{
    juce::StringArray parts { JucePlugin_Name };
    if (sounds.file() != juce::File())
        parts.add (sounds.file().getFileName() + (sounds.modified() ? " *" : ""));

    if (instrument.settingsDamage().isNotEmpty())
        parts.add (instrument.settingsDamage());
    if (const auto learning = instrument.learn().status(); learning.isNotEmpty())
        parts.add (learning);
    auto* device = instrument.devices().getCurrentAudioDevice();
    if (device == nullptr)
        parts.add ("no audio output (Options > Audio/MIDI Settings)");
    else if (auto* jack = dynamic_cast<JackDevice*> (device); jack != nullptr && jack->waitingForServer())
        parts.add (jackWasThere ? "JACK server gone, waiting for it" : "waiting for a JACK server");

    parts.add ("keys " + noteName (keys.base) + "-" + noteName (keys.base + KeyboardNotes::kKeyCount - 1) + ", velocity "
               + juce::String (KeyboardNotes::kVelocities[keys.velocity]));
    return parts.joinIntoString (" - ");
}

void StandaloneWindow::showTitle()
{
    const auto now = title();
    if (now != getName())
        setName (now);
}

void StandaloneWindow::followDevice()
{
    auto* jack = dynamic_cast<JackDevice*> (instrument.devices().getCurrentAudioDevice());
    const bool waiting = jack != nullptr && jack->waitingForServer();
    if (waiting && ! toldWaiting)
        std::cerr << (jackWasThere ? "KVARN: the JACK server has gone away; KVARN connects again as soon as it runs\n"
                                   : "KVARN: no JACK server runs; KVARN connects as soon as one does\n");
    else if (! waiting && toldWaiting && jack != nullptr)
        std::cerr << "KVARN: connected to the JACK server\n";
    std::cerr << std::flush;
    toldWaiting = waiting;
    if (jack == nullptr)
        jackWasThere = false;
    else if (! waiting)
        jackWasThere = true;
    showTitle();
}

juce::Rectangle<int> StandaloneWindow::outerBounds() const
{
    auto outer = getScreenBounds();
    if (auto* peer = getPeer())
        if (const auto frame = peer->getFrameSizeIfPresent())
            outer = frame->addedTo (outer);
    return outer;
}

void StandaloneWindow::fitToScreen (bool anywhere)
{
    auto outer = outerBounds();
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (outer.getCentre());
    if (display == nullptr)
        return;
    const auto area = display->userArea;

    // The room for the faceplate: the area less what the window adds around it (its title bar,
    // its border and the system's frame), from the window's corner or from the area's.
    const auto from = anywhere ? area.getTopLeft() : outer.getTopLeft();
    const int roomWidth = area.getRight() - from.x - (outer.getWidth() - editor->getWidth());
    const int roomHeight = area.getBottom() - from.y - (outer.getHeight() - editor->getHeight());
    const auto& own = faceplateLimits;
    int widest = juce::jmin (own.maxWidth, roomWidth);
    if (own.aspect > 0.0)
        widest = juce::jmin (widest, static_cast<int> (std::floor (roomHeight * own.aspect)));
    if (! anywhere)
        widest = juce::jmax (widest, editor->getWidth()); // a window moved by the player keeps its size
    widest = juce::jmax (widest, own.minWidth);

    if (widest != widestFaceplate)
    {
        widestFaceplate = widest;
        const int tallest = own.aspect > 0.0 ? juce::roundToInt (widest / own.aspect) : roomHeight;
        editor->setResizeLimits (own.minWidth, own.minHeight, widest, juce::jmax (own.minHeight, tallest));
    }

    if (anywhere)
    {
        outer = outerBounds();
        const int x = juce::jlimit (area.getX(), juce::jmax (area.getX(), area.getRight() - outer.getWidth()), outer.getX());
        const int y = juce::jlimit (area.getY(), juce::jmax (area.getY(), area.getBottom() - outer.getHeight()), outer.getY());
        if (x != outer.getX() || y != outer.getY())
            setTopLeftPosition (getX() + x - outer.getX(), getY() + y - outer.getY());
        fitToScreen (false); // from where it stands now, so that it cannot grow past the edge
    }
}

void StandaloneWindow::changeListenerCallback (juce::ChangeBroadcaster*)
{
    followDevice();
}

void StandaloneWindow::timerCallback()
{
    showTitle();
}
