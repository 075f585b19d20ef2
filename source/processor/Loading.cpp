#include "processor/Reactor.h"
#include "processor/Sounds.h"

void Reactor::loadSound (int index)
{
    const auto values = gj::sound (index);
    currentSound.store (index);

    // One gesture per parameter, so a host records the load as 96 separate changes.
    for (size_t i = 0; i < params.size(); ++i)
    {
        auto* parameter = params[i];
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (values[i]));
        parameter->endChangeGesture();
    }
}

float Reactor::soundValue (int index) const
{
    return gj::sound (currentSound.load())[static_cast<size_t> (index)];
}
