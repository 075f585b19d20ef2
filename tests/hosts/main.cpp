#include "../NoDisplay.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// The framework comes up once for the whole run: message manager, fonts, desktop.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    no_display::unlessOneIsGiven();
    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
