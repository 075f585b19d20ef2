#include "editor/Sprak.h"

// Placeholder until the language setting lands.
namespace sprak
{
bool svenskDator() { return true; }
juce::PropertiesFile::Options installningar() { return {}; }
void laddaOm() {}
void sattEngelska (bool) {}
bool& lage() { static bool english = false; return english; }
bool& laddat() { static bool loaded = false; return loaded; }
} // namespace sprak
