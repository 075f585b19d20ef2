#include "processor/Reactor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new Reactor();
}

// The faceplate is still to come: the framework's generic editor lists the parameters meanwhile.
juce::AudioProcessorEditor* Reactor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}
