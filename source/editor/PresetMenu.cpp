#include "editor/Panel.h"

// Placeholder until the preset menu lands.
juce::PopupMenu Panel::buildMenu() { return {}; }
void Panel::menu() {}
