/*
 * Switches the processor to a built-in sound, keeps the editor width, and tells the host of either
 * change through one notification, raised only when an atomic exchange shows that the stored value
 * differs.
 */
#include "processor/Reactor.h"
#include "processor/Sounds.h"

#include <algorithm>

void Reactor::loadSound (int index)
{
    const auto values = gj::sound (index);
    const bool another = currentSound.exchange (index) != index;

    // One gesture per parameter, so a host records the load as 96 separate changes.
    for (size_t i = 0; i < params.size(); ++i)
    {
        auto* parameter = params[i];
        parameter->beginChangeGesture();
        // The host takes 0..1, so a matrix depth of 0.63 in -1..1 goes out as 0.815.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (values[i]));
        parameter->endChangeGesture();
    }
    if (another)
        announceStateChange();
}

void Reactor::setEditorWidth (int width)
{
    const int kept = std::clamp (width, kMinEditorWidth, kMaxEditorWidth);
    if (editorWidth.exchange (kept) != kept)
        announceStateChange();
}

void Reactor::announceStateChange()
{
    updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
}

float Reactor::soundValue (int index) const
{
    return gj::sound (currentSound.load())[static_cast<size_t> (index)];
}
