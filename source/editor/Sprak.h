#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The process-wide language choice, kept in the per-user settings file "GJUTERIET.settings".
namespace sprak
{
bool svenskDator(); // the computer's language is Swedish
// The rule of svenskDator:
bool svenskt (const juce::String& userLanguage, const juce::String& displayLanguage);
juce::PropertiesFile::Options installningar(); // where and how the settings file is kept
void laddaOm();                                // reload the choice from the settings file
void sattEngelska (bool english);              // set the choice and write it at once
bool& lage();                                  // the choice: true for English
} // namespace sprak
