#include "processor/Reactor.h"

// Placeholder until state persistence lands.
void Reactor::getStateInformation (juce::MemoryBlock& destination)
{
    destination.reset();
}

void Reactor::setStateInformation (const void*, int)
{
}
