#include "editor/Panel.h"

// Placeholder until MUTATE lands.
void Panel::mutate (bool) {}
