#include "standalone/SoundFiles.h"

#include "processor/StateBlock.h"
#include "processor/Sounds.h"

namespace
{
// The settings' keys.
constexpr const char* kFileKey = "soundFile";
constexpr const char* kReferenceKey = "soundFileState";
constexpr const char* kRecentKey = "recentSounds";

constexpr int kRecentCount = 10;

// Why the bytes of `file` are no sound this processor reads, or nothing: a sound is a whole state
// block.
juce::String whyNotASound (const juce::File& file, juce::MemoryBlock& block)
{
    if (file.isDirectory())
        return "it is a folder";
    juce::FileInputStream in (file);
    if (in.failedToOpen())
        return in.getStatus().getErrorMessage();

    const auto size = in.getTotalLength();
    if (size == 0)
        return "it is empty";
    char head[4] {};
    if (in.read (head, 4) == 4 && juce::String (head, 4) == "MThd")
        return "it is a MIDI file, not a KVARN sound";
    const int expected = StateBlock::versionForSize (static_cast<size_t> (size));
    if (expected == 0)
        return "it holds " + juce::String (size) + " bytes, where a KVARN sound holds " + juce::String (StateBlock::kSize);

    in.setPosition (0);
    if (in.readIntoMemoryBlock (block) != static_cast<size_t> (size))
        return in.getStatus().failed() ? in.getStatus().getErrorMessage() : juce::String ("it could not be read whole");
    if (StateBlock::faultOf (block.getData(), block.getSize()) != StateBlock::Fault::none)
        return "its version is " + juce::String (StateBlock::versionOf (block.getData())) + ", where a KVARN sound of "
             + juce::String (size) + " bytes has version " + juce::String (expected);
    return {};
}
} // namespace

SoundFiles::SoundFiles (juce::AudioProcessor& owner, juce::PropertySet& store) : processor (owner), settings (store)
{
    recent.setMaxNumberOfItems (kRecentCount);
    recent.restoreFromString (settings.getValue (kRecentKey));

    const juce::File file (settings.getValue (kFileKey));
    const auto kept = StateBlock::fromText (settings.getValue (kReferenceKey));
    if (settings.getValue (kFileKey).isNotEmpty() && file.existsAsFile() && kept)
    {
        current = file;
        reference = kept->toMemory();
    }
}

juce::String SoundFiles::open (const juce::File& file)
{
    juce::MemoryBlock block;
    const auto why = whyNotASound (file, block);
    if (why.isNotEmpty())
        return "Cannot open " + file.getFileName() + ": " + why;

    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    remember (file);
    return {};
}

juce::String SoundFiles::save (const juce::File& file)
{
    const auto fail = [&file] (const juce::Result& why) { return "Cannot save " + file.getFileName() + ": " + why.getErrorMessage(); };

    const auto block = state();
    const auto made = file.getParentDirectory().createDirectory();
    if (made.failed())
        return fail (made);

    // Written beside it and moved over it when complete, so a failed write leaves the old file.
    juce::TemporaryFile written (file, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (written.getFile());
        if (out.openedOk())
        {
            out.write (block.getData(), block.getSize());
            out.flush();
        }
        if (out.getStatus().failed())
            return fail (out.getStatus());
    }
    if (! written.overwriteTargetFileWithTemporary())
        return fail (juce::Result::fail ("the file cannot be replaced"));

    remember (file);
    return {};
}

void SoundFiles::forget()
{
    current = juce::File();
    reference.reset();
    settings.removeValue (kFileKey);
    settings.removeValue (kReferenceKey);
}

bool SoundFiles::modified() const
{
    return current != juce::File() && ! StateBlock::sameSound (state(), reference);
}

juce::String SoundFiles::suggestedName() const
{
    if (current != juce::File())
        return current.getFileNameWithoutExtension();

    const auto block = state();
    const int sound = StateBlock::isWhole (block.getData(), block.getSize()) ? StateBlock::soundIndexOf (block.getData()) : 0;
    // "010   Köl / Rost" as "010 Köl - Rost": one space between words, and no slash in a file name.
    auto words = juce::StringArray::fromTokens (presetName (sound).replace ("/", "-"), false);
    words.removeEmptyStrings();
    const auto name = juce::File::createLegalFileName (words.joinIntoString (" "));
    return name.isNotEmpty() ? name : juce::String ("Sound");
}

juce::File SoundFiles::folder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile (kFolderName);
}

juce::MemoryBlock SoundFiles::state() const
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void SoundFiles::remember (const juce::File& file)
{
    current = file;
    reference = state(); // as the processor holds it, which is what later saves will compare with
    recent.addFile (file);
    settings.setValue (kFileKey, file.getFullPathName());
    settings.setValue (kReferenceKey, StateBlock::toText (reference));
    settings.setValue (kRecentKey, recent.toString());
}
