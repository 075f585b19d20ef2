/*
 * Allocates the processor and, on request, its window; the caller owns both.
 */
#include "editor/Window.h"
#include "processor/Reactor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new Reactor();
}

juce::AudioProcessorEditor* Reactor::createEditor()
{
    return new Window (*this);
}
