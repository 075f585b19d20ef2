#include "editor/Window.h"
#include "editor/XConnection.h"
#include "processor/Reactor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The VST3 wrapper's message thread has just connected to the X server, which no instance
    // needs before its faceplate opens.
    if (juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_VST3)
        xconnection::closeWhileNoFaceplate();
    return new Reactor();
}

juce::AudioProcessorEditor* Reactor::createEditor()
{
    return new Window (*this);
}
