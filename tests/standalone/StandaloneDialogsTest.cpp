#include "standalone/DialogLook.h"
#include "standalone/SoundFiles.h"
#include "standalone/StandaloneWindow.h"

#include "StandaloneSupport.h"
#include "editor/InteractionHost.h"

namespace
{
juce::StringArray itemTexts (const juce::PopupMenu& menu)
{
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator items (menu); items.next();)
        if (! items.getItem().isSeparator)
            texts.add (items.getItem().text + (items.getItem().isEnabled ? "" : " (off)"));
    return texts;
}
} // namespace

// Each recent sound names its folder (the home as ~), a file gone from the disk is left out, and
// Clear list empties the list, in the settings too.
TEST (StandaloneDialogs, RecentSoundsShowTheirFoldersAndTheListClears)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    testing_support::ScratchFolder elsewhere;
    const auto mine = home.getChildFile ("kvarn-recent-test/Bass.kvarn");
    const auto there = elsewhere.dir.getChildFile ("Lead.kvarn");
    const auto gone = elsewhere.dir.getChildFile ("Gone.kvarn");
    ASSERT_TRUE (mine.create().wasOk() && there.create().wasOk());
    const standalone_support::Finally tidy { [&] { mine.getParentDirectory().deleteRecursively(); } };

    Reactor reactor;
    juce::PropertySet settings;
    SoundFiles sounds (reactor, settings);
    for (const auto& file : { gone, there, mine })
        sounds.recent.addFile (file);

    const juce::StringArray listed { juce::String ("Bass.kvarn   ~/kvarn-recent-test"), "Lead.kvarn   " + elsewhere.dir.getFullPathName(),
                                     juce::String ("Clear list") };
    EXPECT_EQ (itemTexts (StandaloneWindow::recentMenu (sounds.recent, 100, 9)), listed);

    sounds.clearRecent();
    EXPECT_EQ (sounds.recent.getNumFiles(), 0);
    juce::RecentlyOpenedFilesList kept;
    kept.restoreFromString (settings.getValue ("recentSounds"));
    EXPECT_EQ (kept.getNumFiles(), 0);
    EXPECT_EQ (itemTexts (StandaloneWindow::recentMenu (sounds.recent, 100, 9)), juce::StringArray ("Clear list (off)"));
}

// The message box is drawn whole: its edge is the outline all round, with the icon inside.
TEST (StandaloneDialogs, TheMessageBoxIconStaysInsideTheBox)
{
    if (! hasDisplay())
        GTEST_SKIP() << "a message box is a window of its own and needs a display";
    trapXErrors();
    DialogLook look;
    for (const auto type : { juce::MessageBoxIconType::QuestionIcon, juce::MessageBoxIconType::WarningIcon })
    {
        juce::AlertWindow box ("Spara \xc3\xa4ndringarna i Bass.kvarn?", "Your changes are lost if you do not save them.", type);
        box.setLookAndFeel (&look);
        for (const char* button : { "Save", "Don't save", "Cancel" })
            box.addButton (button, 0);
        const auto image = box.createComponentSnapshot (box.getLocalBounds());
        const int w = image.getWidth(), h = image.getHeight();
        ASSERT_GT (w, 300);

        // The band along the top and the left edge, past the rounded corners: one colour.
        const auto edge = image.getPixelAt (w / 2, 1);
        for (int x = 6; x < w - 6; ++x)
            EXPECT_EQ (image.getPixelAt (x, 1), edge) << "top edge at " << x;
        for (int y = 6; y < h - 6; ++y)
            EXPECT_EQ (image.getPixelAt (1, y), edge) << "left edge at " << y;

        // And the icon is there, beside the text.
        const auto background = box.findColour (juce::AlertWindow::backgroundColourId);
        int iconPixels = 0;
        for (int y = 30; y < 80; ++y)
            for (int x = 10; x < 80; ++x)
                iconPixels += image.getPixelAt (x, y) != background ? 1 : 0;
        EXPECT_GT (iconPixels, 500);
    }
}
