/*
 * Runs kvarn-snapshot as a separate process and judges it by its exit code, by what it prints and
 * by the files it leaves behind. runSnapshot starts the tool in a home the test chooses, and
 * bytesOf reads a file back so that pictures can be compared byte for byte. Where size or colour
 * matters, the PNG is decoded and single pixels are sampled. The refusals tested give exit code 2
 * and one line of error.
 */
#include "EditorSupport.h"
#include "TestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

using editor_support::argb;

namespace
{
using Scratch = testing_support::ScratchFolder;

// kvarn-snapshot run in `home`, which is also its home: the tool may read the settings file.
process_support::Finished runSnapshot (const juce::StringArray& args, const juce::File& home)
{
    juce::StringArray command { KVARN_SNAPSHOT_PATH };
    command.addArray (args);
    return process_support::run (command, { { "HOME=" + home.getFullPathName() }, home });
}

// A file that can't be read leaves the block empty, so two missing files would compare as equal.
// Callers check the exit code or the size for that reason.
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}
} // namespace

TEST (SnapshotTool, RejectsBadOptionsWithOneLineAndWritesNothing)
{
    const Scratch scratch;
    const auto out = scratch.path ("out.png");
    // Several cases sit just past a limit: widths 795 and 2120 are accepted further down, so 794
    // and 2121 are the nearest values outside. With 96 parameters the last index is 95, and MIDI
    // notes end at 127. The last three cases are a missing value, two outputs, and an output in a
    // folder that doesn't exist.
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
        EXPECT_TRUE (run.output().startsWith ("kvarn-snapshot: ")) << run.output();
        // trimEnd drops the final line break, so a break still found would mean a second line.
        EXPECT_EQ (run.output().trimEnd().indexOfChar ('\n'), -1) << run.output();
        EXPECT_FALSE (juce::File (out).exists()) << args.joinIntoString (" ");
    }
}

TEST (SnapshotTool, DrawsTheWindowAtTheRequestedSize)
{
    const Scratch scratch;
    // Height follows width at 1060 to 690: 795 is three quarters of 1060, and 690 * 0.75 = 517.5
    // comes out as 518. With --size and a centred faceplate, 1200 leaves 140 spare, a bar of 70 at
    // either side, so x = 35 is mid-bar; 800 leaves 110, bars of 55 above and below, so y = 25 is
    // in the upper one. --size wins over --width in either order.
    const struct
    {
        juce::StringArray args;
        int width, height;
        juce::Point<int> ink; // a bar pixel, or (-1, -1) when the faceplate fills the window
    } cases[] = {
        { {}, 1060, 690, { -1, -1 } },
        { { "--width", "795", "--note", "60", "--sound", "04" }, 795, 518, { -1, -1 } },
        { { "--width", "2120", "--english", "--hover", "40" }, 2120, 1380, { -1, -1 } },
        { { "--size", "1200x690" }, 1200, 690, { 35, 345 } },
        { { "--size=1200x690", "--width=900" }, 1200, 690, { 35, 345 } },
        { { "--width", "901", "--size", "1060x800" }, 1060, 800, { 530, 25 } },
    };
    for (const auto& c : cases)
    {
        const auto file = juce::File (scratch.path ("picture.png"));
        auto args = c.args;
        args.add (file.getFullPathName());
        const auto run = runSnapshot (args, scratch.dir);
        ASSERT_EQ (run.exitCode, 0) << run.output();

        const auto picture = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (picture.isValid());
        EXPECT_EQ (picture.getWidth(), c.width);
        EXPECT_EQ (picture.getHeight(), c.height);
        if (c.ink.x >= 0)
        {
            EXPECT_EQ (argb (picture, c.ink.x, c.ink.y), 0xff201f1bu);
        }
        // The cases share one file name. Without this, a run that exited with 0 but wrote nothing
        // would be judged by the previous picture.
        file.deleteFile();
    }
}

TEST (SnapshotTool, TakesLanguageAndParametersFromTheOptions)
{
    const Scratch scratch;
    const auto file = juce::File (scratch.path ("english.png"));
    const auto run = runSnapshot ({ "--english", "--set", "r30=1", "--set", "r31=1", file.getFullPathName() }, scratch.dir);
    ASSERT_EQ (run.exitCode, 0) << run.output();
    const auto picture = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (picture.isValid());
    EXPECT_GT (picture.getPixelAt (284, 17).getRed(), 200); // the English half lit
    EXPECT_EQ (argb (picture, 715, 510), 0xffefba68u);      // the X/Y dot at the top right
}

TEST (SnapshotTool, WritesThePictureByTheSameOutputRuleAsTheRenderer)
{
    // The home is kept apart from the output folder, so the listing at the end shows only what was
    // put beside the pictures.
    const Scratch scratch, home;
    const auto file = [&] (const char* name) { return scratch.dir.getChildFile (name); };
    ASSERT_EQ (runSnapshot ({ file ("plain.png").getFullPathName() }, home.dir).exitCode, 0);
    const auto picture = bytesOf (file ("plain.png"));
    ASSERT_GT (picture.getSize(), 1000u);

    // An existing PNG is replaced; a link is followed and stays a link; standard output gets the same bytes.
    file ("old.png").replaceWithData ("\x89PNG\r\n\x1a\n", 8);
    EXPECT_EQ (runSnapshot ({ file ("old.png").getFullPathName() }, home.dir).exitCode, 0);
    EXPECT_TRUE (bytesOf (file ("old.png")) == picture);
    // The link's target is relative and doesn't exist yet: the tool has to create target.png in
    // the link's own folder and leave the link alone.
    ASSERT_EQ (symlink ("target.png", file ("link.png").getFullPathName().toRawUTF8()), 0);
    EXPECT_EQ (runSnapshot ({ file ("link.png").getFullPathName() }, home.dir).exitCode, 0);
    EXPECT_TRUE (bytesOf (file ("target.png")) == picture);
    const auto piped = runSnapshot ({ "-" }, home.dir);
    EXPECT_EQ (piped.exitCode, 0) << piped.err;
    EXPECT_TRUE (piped.out == picture);

    // A folder and the state file read are refused, with one line naming them.
    juce::MemoryBlock state;
    {
        // The stream trims the block to the bytes written when it is destroyed, hence the inner
        // scope. Two ints, 96 floats and two ints make 8 + 384 + 8 = 400 bytes.
        juce::MemoryOutputStream out (state, false);
        out.writeInt (2);
        out.writeInt (0);
        for (int i = 0; i < 96; ++i)
            out.writeFloat (0.5f);
        out.writeInt (0);
        out.writeInt (1060);
    }
    file ("state.bin").replaceWithData (state.getData(), state.getSize());
    file ("folder").createDirectory();
    // In both cases the output path is the last argument, the one the message must name. The
    // second gives one file as both state and output.
    for (const auto& args : { juce::StringArray { file ("folder").getFullPathName() },
                              juce::StringArray { "--state", file ("state.bin").getFullPathName(), file ("state.bin").getFullPathName() } })
    {
        const auto refused = runSnapshot (args, home.dir);
        EXPECT_EQ (refused.exitCode, 2);
        EXPECT_TRUE (refused.err.startsWith ("kvarn-snapshot: '" + args[args.size() - 1] + "' ")) << refused.err;
        EXPECT_EQ (refused.err.trimEnd().indexOfChar ('\n'), -1) << refused.err;
    }
    EXPECT_TRUE (bytesOf (file ("state.bin")) == state);
    // The whole folder is compared, with d for folder, l for link and f for file, so a leftover
    // temporary file would fail here too.
    EXPECT_EQ (testing_support::listing (scratch.dir), "folder:d link.png:l old.png:f plain.png:f state.bin:f target.png:f");
}

TEST (SnapshotTool, SharesTheRenderersAnswersAndParameterNames)
{
    const Scratch scratch;
    const auto help = runSnapshot ({ "--help" }, scratch.dir);
    EXPECT_EQ (help.exitCode, 0);
    EXPECT_TRUE (help.out.toString().startsWith ("Usage: kvarn-snapshot [options] OUTPUT.png\n"));
    for (const auto* option : { "--sound", "--state", "--set", "--width", "--size", "--english", "--hover", "--note", "--list-sounds",
                                "--list-parameters", "--help", "--version" })
        EXPECT_TRUE (help.out.toString().contains (juce::String (" ") + option + " ")) << option;
    EXPECT_EQ (runSnapshot ({ "--version" }, scratch.dir).out.toString(), "kvarn-snapshot 1.0.0\n");
    for (const auto* listing : { "--list-sounds", "--list-parameters" })
    {
        const auto own = runSnapshot ({ listing }, scratch.dir);
        EXPECT_EQ (own.exitCode, 0);
        // Two empty listings would also be equal; the size rules that out.
        EXPECT_GT (own.out.getSize(), 500u);
        EXPECT_TRUE (own.out == process_support::run ({ KVARN_RENDER_PATH, listing }, { {}, scratch.dir }).out) << listing;
    }

    const auto unknown = runSnapshot ({ scratch.path ("x.png"), "--english", "--bogus" }, scratch.dir);
    EXPECT_EQ (unknown.exitCode, 2);
    EXPECT_EQ (unknown.err, "kvarn-snapshot: unknown option --bogus (--help lists them)\n");

    // Each option's value after "=" as after a space; a sound by its name as by its number.
    ASSERT_EQ (runSnapshot ({ "--width", "900", "--hover", "40", "--note", "60", "--sound", "010", scratch.path ("spaced.png") }, scratch.dir).exitCode, 0);
    ASSERT_EQ (runSnapshot ({ "--width=900", "--hover=40", "--note=60", "--sound=kol/rost", scratch.path ("joined.png") }, scratch.dir).exitCode, 0);
    EXPECT_TRUE (bytesOf (juce::File (scratch.path ("spaced.png"))) == bytesOf (juce::File (scratch.path ("joined.png"))));
    // One missing letter is close enough for a suggestion, while --bogus above only gets the
    // pointer to --help.
    const auto near = runSnapshot ({ "--englsh", scratch.path ("x.png") }, scratch.dir);
    EXPECT_EQ (near.err, "kvarn-snapshot: unknown option --englsh (did you mean --english?)\n");
    EXPECT_EQ (runSnapshot ({ "--english=yes", scratch.path ("x.png") }, scratch.dir).err, "kvarn-snapshot: --english takes no value, not 'yes'\n");

    // By index and by name, the same picture.
    ASSERT_EQ (runSnapshot ({ "--set", "r12=0.9", "--set", "r40=-0.5", scratch.path ("index.png") }, scratch.dir).exitCode, 0);
    ASSERT_EQ (runSnapshot ({ "--set", "filter=0.9", "--set", "lfo b>pitch=-0.5", scratch.path ("name.png") }, scratch.dir).exitCode, 0);
    ASSERT_EQ (runSnapshot ({ scratch.path ("default.png") }, scratch.dir).exitCode, 0);
    EXPECT_TRUE (bytesOf (juce::File (scratch.path ("index.png"))) == bytesOf (juce::File (scratch.path ("name.png"))));
    // If --set were accepted but ignored, index and name would still agree; the difference from
    // the default picture rules that out.
    EXPECT_FALSE (bytesOf (juce::File (scratch.path ("index.png"))) == bytesOf (juce::File (scratch.path ("default.png"))));
}
