#include "../NoDisplay.h"

#include <gtest/gtest.h>

// No framework comes up here: the plug-in under test brings its own, and its threads, if it
// started any, are the only ones besides the test's.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    no_display::unlessOneIsGiven();
    return RUN_ALL_TESTS();
}
