#include "processor/Reactor.h"
#include "processor/Sounds.h"

// Placeholder until state persistence lands.
void Reactor::getStateInformation (juce::MemoryBlock& destination)
{
    destination.reset();
}

void Reactor::setStateInformation (const void*, int)
{
}

void Reactor::loadSound (int)
{
}

float Reactor::soundValue (int index) const
{
    return gj::sound (currentSound.load())[static_cast<size_t> (index)];
}
