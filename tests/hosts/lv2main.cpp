#include <gtest/gtest.h>

// No framework comes up here: the plug-in under test brings its own, and its threads, if it
// started any, are the only ones besides the test's.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
