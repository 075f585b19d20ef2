// libFuzzer target: any bytes a host might hand over as a saved state. Each input goes to one
// long-lived processor, so inputs also meet the state that earlier ones left behind.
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

    // Whatever the input left behind saves as a version 2 block that loads back.
    const auto saved = testing_support::saveState (*reactor);
    const auto reload = statecheck::applyAndCheck (*reactor, saved.data(), static_cast<int> (saved.size()));
    if (saved.size() != 400 || statecheck::wordInt (saved.data(), 0) != 2 || ! reload.empty())
    {
        std::fprintf (stderr, "saving gave %zu bytes: %s\n", saved.size(), reload.c_str());
        std::abort();
    }
    return 0;
}
