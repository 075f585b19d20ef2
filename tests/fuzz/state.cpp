// libFuzzer target: any bytes a host might hand over as a saved state. Each input goes to one
// long-lived processor, so inputs also meet the state that earlier ones left behind.
#include "StateCheck.h"
#include "processor/StateBlock.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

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

    // The same bytes as the text a settings file or a session holds: only the text form of a whole
    // block is taken, as it is written (up to the unused bits of its last character).
    if (const auto block = StateBlock::fromText (reinterpret_cast<const char*> (data), size))
    {
        const auto text = StateBlock::toText (block->data(), block->size());
        if (! StateBlock::isWhole (block->data(), block->size()) || static_cast<size_t> (text.getNumBytesAsUTF8()) != size
            || std::memcmp (text.toRawUTF8(), data, size - 1) != 0)
        {
            std::fprintf (stderr, "a text of %zu characters was taken as a block it is not the text of\n", size);
            std::abort();
        }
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
