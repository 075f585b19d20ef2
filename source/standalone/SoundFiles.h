#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

// The player's own sounds as files: a sound file is the processor's whole state block (StateBlock),
// named *.kvarn. This keeps which file the present sound came from or
// went to last and the sound as that file holds it, so that the window can show whether the sound
// has changed since, and the list of files opened or saved lately. What it keeps lives in the
// standalone's settings, so a restart finds the same file, mark and list.
class SoundFiles
{
public:
    static constexpr const char* kExtension = ".kvarn";
    static constexpr const char* kFolderName = "KVARN";

    SoundFiles (juce::AudioProcessor& processor, juce::PropertySet& settings);

    // Why a file was not opened or saved: one line that names it, in English (what stderr shows),
    // with the same line for a Swedish faceplate beside it. Empty when nothing went wrong. The
    // system's own reasons are the system's words in both.
    struct Problem
    {
        juce::String english, swedish;
        bool isEmpty() const { return english.isEmpty(); }
        const juce::String& in (bool inEnglish) const { return inEnglish ? english : swedish; }
    };

    // Opens a sound file into the processor. Returns nothing when it did; otherwise why not
    // ("Cannot open song.mid: it is a MIDI file, not a KVARN sound"), and the sound is as it was.
    // Only a regular file is read: a named pipe, a device or a folder is refused at once, without
    // waiting for anything.
    Problem open (const juce::File& file);

    // Writes the present sound into `file`, replacing it whole or not at all: through a symbolic
    // link into its target, keeping the file's mode. What is there already is replaced only when
    // it is a sound or empty. Returns nothing, or why not (the system's reason for a failed
    // write), and the old file is as it was.
    Problem save (const juce::File& file);

    // The sound belongs to no file any more (it was reset to the default).
    void forget();

    // Runs `change`, which must leave the sound as the player hears it (values moved by a rounding
    // at most); a sound that was the file's before is the file's after it.
    void keepingMark (const std::function<void()>& change);

    const juce::File& file() const { return current; } // none until a file is opened or saved
    bool modified() const;                             // the sound differs from the file's

    // A name for a new file, without the extension: the file's own, or the built-in sound the
    // present one started from ("06 Djupström", "010 Köl - Rost").
    juce::String suggestedName() const;

    // Where new sound files go: the folder KVARN in the user's documents folder.
    static juce::File folder();

    juce::RecentlyOpenedFilesList recent;
    void clearRecent(); // the list emptied, in the settings too

private:
    juce::MemoryBlock state() const;
    void remember (const juce::File& file);

    juce::AudioProcessor& processor;
    juce::PropertySet& settings;
    juce::File current;
    juce::MemoryBlock reference; // the processor's block just after the file was opened or saved
};
