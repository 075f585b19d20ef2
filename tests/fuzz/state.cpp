// libFuzzer target: any bytes a host might hand over as a saved state. Each input goes to one
// long-lived processor, so inputs also meet the state that earlier ones left behind; saving after
// every load must still give a well-formed block.
#include "StateCheck.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    static Reactor* const reactor = new Reactor(); // lives for the whole run

    // Sizes beyond int cannot reach the processor through the host interface.
    if (size > 1u << 20)
        return -1;

    const auto failure = statecheck::applyAndCheck (*reactor, size == 0 ? nullptr : data, static_cast<int> (size));
    if (! failure.empty())
    {
        std::fprintf (stderr, "state block of %zu bytes: %s\n", size, failure.c_str());
        std::abort();
    }

    juce::MemoryBlock saved;
    reactor->getStateInformation (saved);
    if (saved.getSize() != 400 || statecheck::wordInt (static_cast<const std::uint8_t*> (saved.getData()), 0) != 2)
    {
        std::fprintf (stderr, "saving gave %zu bytes\n", saved.getSize());
        std::abort();
    }
    return 0;
}
