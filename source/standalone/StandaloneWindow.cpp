/*
 * Runs the window around the instrument's editor, turning menu items, shortcuts, typed keys and
 * dialog answers into calls on the sound files, the undo history and the instrument. Menu and
 * shortcuts meet in choose(); opening or resetting passes through askToKeepChanges() first, and
 * the change itself runs inside history.record() and keepingLooks(). Dialogs answer later through
 * callbacks, so those steps are split over pairs of methods. Device and history notices and a
 * timer refresh the title, while fitToScreen() caps the editor's size. The editor is borrowed from
 * the processor, so construction and destruction follow a strict order.
 */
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

// The folder of the sound file opened or saved last, where Open sound starts.
constexpr const char* kFolderKey = "soundFolder";

const juce::String kEllipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");

// "C4" for middle C.
juce::String noteName (int note)
{
    // The note must not be negative, as the remainder indexes the table. Note 60 gives 60 % 12 =
    // 0, "C", and 60 / 12 - 1 = 4, so "C4"; note 0 gives "C-1". The number has to be a
    // juce::String before the plus, or the plus would move the char pointer instead.
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    return names[note % 12] + juce::String (note / 12 - 1);
}

// A folder as the player knows it: "~/Music/KVARN" in the home folder.
juce::String folderText (const juce::File& folder)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // The home folder is not a child of itself, so it needs its own test before the next one.
    if (folder == home)
        return "~";
    if (folder.isAChildOf (home))
        return "~/" + folder.getRelativePathFrom (home);
    return folder.getFullPathName();
}

// The framework's texts in the file dialog and the message boxes, in Swedish.
constexpr const char* kSwedishDialogs = R"(language: Swedish
"Open" = "Öppna"
"Save" = "Spara"
"Cancel" = "Avbryt"
"OK" = "OK"
"Yes" = "Ja"
"No" = "Nej"
"Choose" = "Välj"
"New Folder" = "Ny mapp"
"file:" = "fil:"
"Go up to parent directory" = "Upp en nivå"
"File already exists" = "Filen finns redan"
"There's already a file called: FLNM" = "Det finns redan en fil som heter FLNM"
"Are you sure you want to overwrite it?" = "Vill du skriva över den?"
"Overwrite" = "Skriv över"
"Please enter the name for the folder" = "Skriv mappens namn"
"Create Folder" = "Skapa mapp"
"Couldn't create the folder!" = "Mappen kunde inte skapas!"
"Home folder" = "Hemmapp"
"Documents" = "Dokument"
"Desktop" = "Skrivbord"
"Music" = "Musik"
"Pictures" = "Bilder"
"Hard Drive" = "Hårddisk"
"CD/DVD drive" = "CD/DVD-enhet"
)";

// The keys text is only drawn beside the entry. The key presses themselves are handled in
// shortcut() and keyPressed(), so a changed shortcut has to be changed in both places.
juce::PopupMenu::Item item (int id, const juce::String& text, const char* keys, bool enabled = true)
{
    juce::PopupMenu::Item entry (text);
    entry.itemID = id;
    entry.isEnabled = enabled;
    entry.shortcutKeyDescription = keys;
    return entry;
}
} // namespace

// The processor has to be a Reactor: the cast to a reference throws std::bad_cast for another
// type.
StandaloneWindow::StandaloneWindow (Instrument& owner, juce::PropertySet& store)
    : DocumentWindow (JucePlugin_Name, juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                      DocumentWindow::minimiseButton | DocumentWindow::closeButton),
      instrument (owner),
      reactor (dynamic_cast<Reactor&> (owner.processor())),
      settings (store),
      keys ([this] (const juce::MidiMessage& m) { instrument.play (m); }),
      sounds (owner.processor(), store),
      history (reactor)
{
    // The default look reaches the dialogs and message boxes, which are windows of their own; the
    // next line sets it for this window and its children. The destructor undoes both before the
    // look member is destroyed.
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    setLookAndFeel (&look);
    sounds.keepingMark ([this] { history.holdAsWritten(); });
    setTitleBarButtonsRequired (DocumentWindow::minimiseButton | DocumentWindow::closeButton, false);
    // The call names Component because ResizableWindow expects its content through setContentOwned
    // or setContentNonOwned and warns in debug builds about children added directly. This button
    // sits in the title bar, beside the content.
    Component::addAndMakeVisible (optionsButton);
    optionsButton.setTriggeredOnMouseDown (true);
    optionsButton.onClick = [this] { showMenu(); };

    // The faceplate's own corner resizes it, and the window follows.
    editor.reset (instrument.processor().createEditorIfNeeded());
    // The editor's own limits are read once, before fitToScreen() replaces them with narrower
    // ones. Read later, they would already hold the cap for some display, and the faceplate could
    // not grow back on a larger one.
    if (const auto* own = editor->getConstrainer())
        faceplateLimits = { own->getMinimumWidth(), own->getMinimumHeight(), own->getMaximumWidth(), own->getFixedAspectRatio() };
    // The window does not own the editor, the unique_ptr does. The true makes the window take its
    // size from the editor, now and at each later resize of it.
    setContentNonOwned (editor.get(), true);
    setResizable (false, false);

    // A stored place counts only when both coordinates are held; otherwise the window is centred
    // on the primary display. Either way fitToScreen() comes afterwards, since it measures from
    // where the window stands.
    const int x = settings.getIntValue (kWindowX, kUnset), y = settings.getIntValue (kWindowY, kUnset);
    if (x != kUnset && y != kUnset)
        setTopLeftPosition (x, y);
    else if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        setCentrePosition (display->userArea.getCentre());
    fitToScreen (true);
    followLanguage();

    instrument.devices().addChangeListener (this);
    history.addChangeListener (this);
    // Called directly because a device opened before the listener was added sends no notice for
    // it.
    followDevice();
    startTimerHz (4); // the title's mark follows the sound's changes
}

StandaloneWindow::~StandaloneWindow()
{
    // The timer and the listeners go first, so that no callback meets a half-destroyed window.
    stopTimer();
    history.removeChangeListener (this);
    instrument.devices().removeChangeListener (this);
    keepPlace();
    // The chooser's callback holds a plain this, so the chooser must be gone before the members
    // that callback uses.
    chooser.reset();
    // The editor leaves in three steps: the window lets go of it, the processor is told while it
    // still exists, and then it is deleted. Deleting it first would leave both with a dangling
    // pointer.
    clearContentComponent();
    instrument.processor().editorBeingDeleted (editor.get());
    editor.reset();
    setLookAndFeel (nullptr);
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    juce::LocalisedStrings::setCurrentMappings (nullptr);
}

void StandaloneWindow::keepPlace()
{
    // This is the position without the system's frame, the same measure that setTopLeftPosition
    // takes in the constructor, so the place does not creep from start to start.
    settings.setValue (kWindowX, getX());
    settings.setValue (kWindowY, getY());
}

void StandaloneWindow::openSound (const juce::File& file)
{
    SoundFiles::Problem problem;
    // The result is read right after record(), so the function passed to it has to run before
    // record() returns. A failed open leaves the remembered folder as it was.
    history.record ("open " + file.getFileName(), [&] { keepingLooks ([&] { problem = sounds.open (file); }); });
    if (! problem.isEmpty())
        tell (say ("Sound not opened", "Ljudet kunde inte \xc3\xb6ppnas"), problem);
    else
        settings.setValue (kFolderKey, file.getParentDirectory().getFullPathName());
    showTitle();
}

void StandaloneWindow::handOver (const juce::File& file)
{
    setMinimised (false);
    toFront (true);
    // An empty file means that only the window was wanted.
    if (file != juce::File())
        askToKeepChanges ([this, file] { openSound (file); });
}

void StandaloneWindow::panic()
{
    // The computer keys still held are let go first; the message then takes the same way into the
    // instrument as their notes, on the same channel.
    keys.releaseAll();
    instrument.play (juce::MidiMessage::allNotesOff (KeyboardNotes::kChannel));
}

bool StandaloneWindow::keyPressed (const juce::KeyPress& key)
{
    // The order matters: Escape, then the Ctrl shortcuts, then the notes. With the notes asked
    // first, Ctrl+S could be taken as a played S key.
    if (key == juce::KeyPress::escapeKey)
    {
        panic();
        return true;
    }
    if (shortcut (key))
        return true;
    if (keys.press (key))
    {
        showTitle(); // the octave or the velocity may have changed
        return true;
    }
    return DocumentWindow::keyPressed (key);
}

bool StandaloneWindow::keyStateChanged (bool isKeyDown)
{
    // The event does not say which key went up, so the keyboard object gets a test to ask of each
    // key it holds.
    if (! isKeyDown)
        keys.release ([] (int keyCode) { return juce::KeyPress::isKeyCurrentlyDown (keyCode); });
    return DocumentWindow::keyStateChanged (isKeyDown);
}

void StandaloneWindow::activeWindowStatusChanged()
{
    DocumentWindow::activeWindowStatusChanged();
    // Once another window is active, key releases no longer arrive here and a held note would
    // sound on.
    if (! isActiveWindow())
        keys.releaseAll();
}

void StandaloneWindow::closeButtonPressed()
{
    // Closing takes the same way as the Quit item: the application is asked and decides, and the
    // window does not delete itself.
    juce::JUCEApplicationBase::getInstance()->systemRequestedQuit();
}

void StandaloneWindow::resized()
{
    DocumentWindow::resized();
    // The button ends 2 pixels above the title bar's lower edge: 6 + (height - 8) = height - 2.
    optionsButton.setBounds (8, 6, 60, getTitleBarHeight() - 8);
}

void StandaloneWindow::moved()
{
    DocumentWindow::moved();
    // The window can move while no editor exists, and then there is nothing to measure.
    if (editor != nullptr)
        fitToScreen (false);
}

//==============================================================================
void StandaloneWindow::showMenu()
{
    const auto recent = recentMenu (sounds.recent, recentItems, clearRecentItem);
    const bool anyRecent = sounds.recent.getNumFiles() > 0;

    juce::PopupMenu menu;
    menu.addItem (item (undoItem, history.canUndo() ? "Undo " + history.undoName() : juce::String ("Undo"), "Ctrl+Z", history.canUndo()));
    menu.addItem (item (redoItem, history.canRedo() ? "Redo " + history.redoName() : juce::String ("Redo"), "Ctrl+Shift+Z", history.canRedo()));
    menu.addSeparator();
    menu.addItem (settingsItem, "Audio/MIDI Settings" + kEllipsis);
    menu.addSeparator();
    menu.addItem (item (openItem, "Open sound" + kEllipsis, "Ctrl+O"));
    menu.addItem (item (saveItem, "Save sound", "Ctrl+S"));
    menu.addItem (item (saveAsItem, "Save sound as" + kEllipsis, "Ctrl+Shift+S"));
    menu.addSubMenu ("Recent sounds", recent, anyRecent);
    menu.addSeparator();
    menu.addItem (item (panicItem, "All notes off", "Esc"));
    menu.addSeparator();
    instrument.learn().addToMenu (menu, learnItems); // MIDI learn
    menu.addSeparator();
    menu.addItem (resetItem, "Reset to the default sound");
    menu.addSeparator();
    menu.addItem (item (quitItem, "Quit", "Ctrl+Q"));

    // The menu returns at once and answers later, perhaps after the window has gone, so the
    // callback holds a pointer that turns null with the window. A dismissed menu answers 0, which
    // is none of the Item values.
    juce::Component::SafePointer<StandaloneWindow> window (this);
    const auto chosen = [window] (int item) { if (window != nullptr) window->choose (item); };
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&optionsButton), chosen);
}

juce::PopupMenu StandaloneWindow::recentMenu (const juce::RecentlyOpenedFilesList& recent, int firstItem, int clearItem)
{
    // Those gone from the disk are left out.
    juce::PopupMenu menu;
    // The item number keeps the file's place in the whole list, not in the menu: with the second
    // of three files gone, the items are firstItem and firstItem + 2. choose() relies on this to
    // find the file again.
    for (int i = 0; i < recent.getNumFiles(); ++i)
        if (const auto file = recent.getFile (i); file.existsAsFile())
            menu.addItem (firstItem + i, file.getFileName() + "   " + folderText (file.getParentDirectory()));
    menu.addSeparator();
    // The count includes files gone from the disk, so a list of nothing but those can still be
    // cleared.
    menu.addItem (clearItem, "Clear list", recent.getNumFiles() > 0);
    return menu;
}

void StandaloneWindow::choose (int item)
{
    switch (item)
    {
        case settingsItem: return instrument.showSettings();
        case openItem: return askToKeepChanges ([this] { chooseFileToOpen(); });
        case saveItem:
            // A sound without a file has nowhere to go yet, so Save becomes Save as.
            if (sounds.file() == juce::File())
                return chooseFileToSave();
            saveSound (sounds.file());
            return;
        case saveAsItem: return chooseFileToSave();
        case panicItem: return panic();
        case resetItem: return askToKeepChanges ([this] { resetToDefault(); });
        case undoItem: return history.undo();
        case redoItem: return history.redo();
        case clearRecentItem: return sounds.clearRecent();
        case quitItem: return juce::JUCEApplicationBase::getInstance()->systemRequestedQuit();
        default:
            // MIDI learn is asked first and says whether the item was its own; what is left may be
            // a recent sound.
            if (instrument.learn().choose (item, learnItems))
                return showTitle();
            if (item >= recentItems && item < recentItems + sounds.recent.getNumFiles())
            {
                // Item 102 is place 2 in the list. The file is copied into the callback, because
                // the player may answer the question only after the list has changed.
                const auto file = sounds.recent.getFile (item - recentItems);
                askToKeepChanges ([this, file] { openSound (file); });
            }
            return;
    }
}

bool StandaloneWindow::shortcut (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (! mods.isCtrlDown() || mods.isAltDown())
        return false;
    const bool shift = mods.isShiftDown();
    // The key code of a letter is the same with and without Shift, so it is lowered once here and
    // Shift is looked at separately.
    switch (juce::CharacterFunctions::toLowerCase (static_cast<juce::juce_wchar> (key.getKeyCode())))
    {
        case 'z': choose (shift ? redoItem : undoItem); return true;
        case 'y': choose (redoItem); return true;
        case 'o': choose (openItem); return true;
        case 's': choose (shift ? saveAsItem : saveItem); return true;
        case 'q': choose (quitItem); return true;
        default: return false;
    }
}

juce::File StandaloneWindow::openingFolder() const
{
    // The first folder that still exists wins: the one used last, the current file's, then the
    // sounds' own folder or, before that is made, its parent. A remembered folder may have been
    // removed since.
    const juce::File last (settings.getValue (kFolderKey));
    if (settings.getValue (kFolderKey).isNotEmpty() && last.isDirectory())
        return last;
    if (sounds.file() != juce::File() && sounds.file().getParentDirectory().isDirectory())
        return sounds.file().getParentDirectory();
    const auto folder = SoundFiles::folder();
    return folder.isDirectory() ? folder : folder.getParentDirectory();
}

void StandaloneWindow::chooseFileToOpen()
{
    const auto title = say ("Open sound", "\xc3\x96ppna ljud");
    // The chooser is a member because launchAsync returns before the player has chosen, and the
    // dialog lives only as long as its chooser.
    chooser = std::make_unique<juce::FileChooser> (title, openingFolder(), juce::String ("*") + SoundFiles::kExtension);
    const auto mode = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    chooser->launchAsync (mode, [this] (const juce::FileChooser& chosen) { opened (chosen.getResult()); });
}

void StandaloneWindow::opened (const juce::File& file)
{
    if (file != juce::File())
        openSound (file);
}

void StandaloneWindow::resetToDefault()
{
    // The reset is recorded as a step of the history; forget() is called after it and lies outside
    // the recorded function.
    history.record ("default sound", [this] { keepingLooks ([this] { instrument.resetSound(); }); });
    sounds.forget();
    showTitle();
}

void StandaloneWindow::keepingLooks (const std::function<void()>& change)
{
    // Both values are read before the change and written back after it, so the change has to be
    // finished when it returns. A faceplate 900 wide stays 900, whatever width the new sound
    // brought.
    const bool english = reactor.english.load();
    const int width = reactor.editorWidth.load();
    change();
    reactor.english.store (english);
    reactor.editorWidth.store (width);
}

juce::String StandaloneWindow::say (const char* english, const char* swedish)
{
    // Brings the framework's texts up to date before a dialog opens, instead of waiting up to a
    // quarter of a second for the timer.
    followLanguage();
    return juce::String::fromUTF8 (reactor.english.load() ? english : swedish);
}

void StandaloneWindow::followLanguage()
{
    // The stored language starts at -1, which equals neither 0 nor 1, so the first call gets past
    // the test and sets the texts.
    const int english = reactor.english.load() ? 1 : 0;
    if (english == dialogsEnglish)
        return;
    dialogsEnglish = english;
    // No mapping means the framework's own English. The framework takes ownership of the new
    // mapping and deletes the one before.
    juce::LocalisedStrings::setCurrentMappings (english != 0 ? nullptr : new juce::LocalisedStrings (juce::String::fromUTF8 (kSwedishDialogs), false));
}

void StandaloneWindow::askToKeepChanges (std::function<void()> then)
{
    if (! sounds.modified())
        return then();

    const auto name = sounds.file().getFileName();
    // The box is not kept here: the last argument of enterModalState makes it delete itself when
    // dismissed.
    auto* box = new juce::AlertWindow (say ("Save changes to ", "Spara \xc3\xa4ndringarna i ") + name + "?",
                                       say ("Your changes are lost if you do not save them.",
                                            "\xc3\x84ndringarna g\xc3\xa5r f\xc3\xb6rlorade om du inte sparar dem."),
                                       juce::MessageBoxIconType::QuestionIcon, this);
    box->addButton (say ("Save", "Spara"), 1, juce::KeyPress (juce::KeyPress::returnKey));
    box->addButton (say ("Don't save", "Spara inte"), 2, juce::KeyPress ('d'));
    box->addButton (say ("Cancel", "Avbryt"), 0, juce::KeyPress (juce::KeyPress::escapeKey));
    juce::Component::SafePointer<StandaloneWindow> window (this);
    // clang-format off
    const auto answered = [window, then] (int answer)
    {
        // The window is checked before anything else, since the callers' functions hold a plain
        // this. Answer 0 is Cancel.
        if (window == nullptr || answer == 0)
            return;
        if (answer == 1 && ! window->saveSound (window->sounds.file()))
            return; // the failed save has said why; the sound stays
        then();
    };
    // clang-format on
    box->enterModalState (true, juce::ModalCallbackFunction::create (answered), true);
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
    chooser = std::make_unique<juce::FileChooser> (say ("Save sound", "Spara ljud"), start, juce::String ("*") + SoundFiles::kExtension);
    const auto mode = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                    | juce::FileBrowserComponent::warnAboutOverwriting;
    chooser->launchAsync (mode, [this] (const juce::FileChooser& chosen) { saved (chosen.getResult()); });
}

void StandaloneWindow::saved (juce::File file)
{
    if (file == juce::File())
        return;
    // Here the dialog has already asked about overwriting exactly this name.
    if (file.hasFileExtension (SoundFiles::kExtension))
    {
        saveSound (file);
        return;
    }

    // The dialog asked about the name as typed; the file gets the extension, so a file of that
    // name is asked about here.
    file = file.getSiblingFile (file.getFileName() + SoundFiles::kExtension);
    // A typed "Bass" was checked by the dialog as "Bass", but the file written has the extension
    // too. If nothing has that longer name, there is nothing to ask.
    if (! file.exists())
    {
        saveSound (file);
        return;
    }
    juce::Component::SafePointer<StandaloneWindow> window (this);
    const auto replace = [window, file] (int answer) { if (window != nullptr && answer != 0) window->saveSound (file); };
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, say ("Replace sound?", "Ers\xc3\xa4tta ljudet?"),
                                        file.getFileName() + say (" exists already. Replace it?", " finns redan. Vill du ers\xc3\xa4tta den?"),
                                        say ("Replace", "Ers\xc3\xa4tt"), say ("Cancel", "Avbryt"), this,
                                        juce::ModalCallbackFunction::create (replace));
}

bool StandaloneWindow::saveSound (const juce::File& file)
{
    // The result tells askToKeepChanges() whether it may go on to replace the sound. The title is
    // refreshed after the save, as its mark for changes depends on it.
    const auto problem = sounds.save (file);
    if (! problem.isEmpty())
        tell (say ("Sound not saved", "Ljudet kunde inte sparas"), problem);
    else
        settings.setValue (kFolderKey, file.getParentDirectory().getFullPathName());
    showTitle();
    return problem.isEmpty();
}

void StandaloneWindow::tell (const juce::String& heading, const SoundFiles::Problem& problem)
{
    std::cerr << "KVARN: " << problem.english << std::endl;
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, heading, problem.in (reactor.english.load()), "OK", this);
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

    // The range includes both ends, hence the - 1. With a base of 60 and 17 keys, the last would
    // be 60 + 16 = 76, "E5".
    parts.add ("keys " + noteName (keys.base) + " to " + noteName (keys.base + KeyboardNotes::kKeyCount - 1) + ", velocity "
               + juce::String (KeyboardNotes::kVelocities[keys.velocity]));
    return parts.joinIntoString (" - ");
}

void StandaloneWindow::showTitle()
{
    const auto now = title();
    // The timer comes here four times a second, so the name is set only when it differs.
    if (now != getName())
        setName (now);
}

void StandaloneWindow::followDevice()
{
    // Messages are written only when the waiting state changes. A start without a server says that
    // none runs; when one comes, it says connected and jackWasThere turns true; when that one
    // leaves, the text is that it has gone away. The flags are updated after the messages, which
    // need the old values.
    auto* jack = dynamic_cast<JackDevice*> (instrument.devices().getCurrentAudioDevice());
    const bool waiting = jack != nullptr && jack->waitingForServer();
    if (waiting && ! toldWaiting)
        std::cerr << (jackWasThere ? "KVARN: the JACK server has gone away; KVARN connects again as soon as it runs\n"
                                   : "KVARN: no JACK server runs; KVARN connects as soon as one does\n");
    else if (! waiting && toldWaiting && jack != nullptr)
        std::cerr << "KVARN: connected to the JACK server\n";
    std::cerr << std::flush;
    toldWaiting = waiting;
    // Another kind of device, or none, ends the story, so a JACK device opened later starts as one
    // that has not played yet.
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

// Works out the widest faceplate that fits, sets it as the editor's limit and, with anywhere,
// moves the window inside the area. The display is the one under the window's centre; when there
// is none, everything stays as it is.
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
    // With the area's right edge at 1920, the corner at 100 and a window 10 wider than its
    // faceplate, the room is 1920 - 100 - 10 = 1810.
    const int roomWidth = area.getRight() - from.x - (outer.getWidth() - editor->getWidth());
    const int roomHeight = area.getBottom() - from.y - (outer.getHeight() - editor->getHeight());
    const auto& own = faceplateLimits;
    int widest = juce::jmin (own.maxWidth, roomWidth);
    // The height limits the width too: 900 of room at an aspect of 1.5 allows 1350. Rounding down
    // keeps the matching height within the room.
    if (own.aspect > 0.0)
        widest = juce::jmin (widest, static_cast<int> (std::floor (roomHeight * own.aspect)));
    if (! anywhere)
        widest = juce::jmax (widest, editor->getWidth()); // a window moved by the player keeps its size
    // The minimum comes last and wins, even on a display too small for it.
    widest = juce::jmax (widest, own.minWidth);

    if (widest != widestFaceplate)
    {
        // Noted before the limits are set, because setting them can resize the editor and the
        // window with it.
        widestFaceplate = widest;
        const int tallest = own.aspect > 0.0 ? juce::roundToInt (widest / own.aspect) : roomHeight;
        editor->setResizeLimits (own.minWidth, own.minHeight, widest, juce::jmax (own.minHeight, tallest));
    }

    if (anywhere)
    {
        // Measured again, since the new limits may have shrunk the window.
        outer = outerBounds();
        // The inner jmax keeps the upper bound from falling below the lower one when the window is
        // wider than the area; it then sits at the left edge. In an area from 0 to 1920, a window
        // 1400 wide at 700 is held to 520, so it moves by -180.
        const int x = juce::jlimit (area.getX(), juce::jmax (area.getX(), area.getRight() - outer.getWidth()), outer.getX());
        const int y = juce::jlimit (area.getY(), juce::jmax (area.getY(), area.getBottom() - outer.getHeight()), outer.getY());
        if (x != outer.getX() || y != outer.getY())
            setTopLeftPosition (getX() + x - outer.getX(), getY() + y - outer.getY());
        fitToScreen (false); // from where it stands now, so that it cannot grow past the edge
    }
}

void StandaloneWindow::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The devices and the history both report here. For a history change the device part finds
    // nothing new, and the showTitle() at its end does the work.
    followDevice();
}

void StandaloneWindow::timerCallback()
{
    // The language and the sound's changes are polled here, so a switch made on the faceplate
    // shows within a quarter of a second.
    followLanguage();
    showTitle();
}
