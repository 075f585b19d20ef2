#include "processor/Reactor.h"

// Placeholder until the note list lands.
void Reactor::event (const juce::MidiMessage&)
{
}
