#include "EditorSupport.h"
#include "TestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

using editor_support::argb;

namespace
{
using Scratch = testing_support::ScratchFolder;

testing_support::ProgramRun runSnapshot (const juce::StringArray& args, const juce::File& home)
{
    // The tool may read the settings file: give it a home of its own.
    juce::StringArray command { "env", "HOME=" + home.getFullPathName(), KVARN_SNAPSHOT_PATH };
    command.addArray (args);
    return testing_support::runProgram (command);
}
} // namespace

TEST (SnapshotTool, RejectsBadOptionsWithOneLineAndWritesNothing)
{
    const Scratch scratch;
    const auto out = scratch.path ("out.png");
    const juce::StringArray cases[] = {
        { "--width", "794", out },
        { "--width", "2121", out },
        { "--width", "wide", out },
        { "--size", "1200", out },
        { "--size", "0x690", out },
        { "--size", "1200x-1", out },
        { "--hover", "96", out },
        { "--note", "128", out },
        { "--sound", "16", out },
        { "--set", "r96=0", out },
        { "--state", scratch.path ("missing.state"), out },
        { "--colour", "red", out },
        { "--width" },
        { out, scratch.path ("second.png") },
        { scratch.path ("no/such/folder/out.png") },
    };
    for (const auto& args : cases)
    {
        const auto run = runSnapshot (args, scratch.dir);
        EXPECT_EQ (run.exitCode, 2) << args.joinIntoString (" ");
        EXPECT_TRUE (run.output.startsWith ("kvarn-snapshot: ")) << run.output;
        EXPECT_EQ (run.output.trimEnd().indexOfChar ('\n'), -1) << run.output;
        EXPECT_FALSE (juce::File (out).exists()) << args.joinIntoString (" ");
    }
}

TEST (SnapshotTool, DrawsTheWindowAtTheRequestedSize)
{
    const Scratch scratch;
    const struct
    {
        juce::StringArray args;
        int width, height;
        juce::Point<int> ink; // a bar pixel, or (-1, -1) when the faceplate fills the window
    } cases[] = {
        { {}, 1060, 690, { -1, -1 } },
        { { "--width", "795", "--note", "60", "--sound", "3" }, 795, 518, { -1, -1 } },
        { { "--width", "2120", "--english", "--hover", "40" }, 2120, 1380, { -1, -1 } },
        { { "--size", "1200x690" }, 1200, 690, { 35, 345 } },
        { { "--width", "901", "--size", "1060x800" }, 1060, 800, { 530, 25 } },
    };
    for (const auto& c : cases)
    {
        const auto file = juce::File (scratch.path ("picture.png"));
        auto args = c.args;
        args.add (file.getFullPathName());
        const auto run = runSnapshot (args, scratch.dir);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        const auto picture = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (picture.isValid());
        EXPECT_EQ (picture.getWidth(), c.width);
        EXPECT_EQ (picture.getHeight(), c.height);
        if (c.ink.x >= 0)
        {
            EXPECT_EQ (argb (picture, c.ink.x, c.ink.y), 0xff201f1bu);
        }
        file.deleteFile();
    }
}

TEST (SnapshotTool, TakesLanguageAndParametersFromTheOptions)
{
    const Scratch scratch;
    const auto file = juce::File (scratch.path ("english.png"));
    const auto run = runSnapshot ({ "--english", "--set", "r30=1", "--set", "r31=1", file.getFullPathName() }, scratch.dir);
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto picture = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (picture.isValid());
    EXPECT_GT (picture.getPixelAt (284, 17).getRed(), 200); // the English half lit
    EXPECT_EQ (argb (picture, 715, 510), 0xffefba68u);       // the X/Y dot at the top right
}
