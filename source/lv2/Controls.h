#pragma once

#include "engine/Params.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace lv2
{
// The bookkeeping between a host's 96 control ports and the processor's parameters, so that a
// change made on either side reaches the other once and never comes back as a jump.
//
// A port's value is taken when the host changes it, not while it stays, so a restored state or the
// faceplate's edits are not overwritten by a port the host has not touched since. A host restores
// a state and then sets what ports it will before the next block: a port whose value at that block
// is not the one it held at the restore was set after it, and is taken. What the UI writes to a
// port returns through the host with a delay, perhaps after the faceplate has moved on: until the
// port shows the UI's last value, a port change is one of the UI's older values on its way, and is
// passed over. A host that keeps a value of its own instead (automation it plays back
// over the user's edit) has its value taken once the UI's has not come back for a second.
class Controls
{
public:
    // The ports start out as the plug-in's description gives them, at the parameters' defaults.
    Controls (const gj::ParamValues& defaults, double sampleRate)
        : patience (static_cast<std::int64_t> (std::max (1.0, sampleRate)))
    {
        for (size_t i = 0; i < heard.size(); ++i)
            heard[i] = defaults[i];
    }

    // Audio thread, once a block before it is rendered: `apply (index, value)` for each port whose
    // value is the host's news. A port that is not connected says nothing.
    template <typename Apply>
    void takeFromPorts (const float* const* ports, int samples, Apply&& apply)
    {
        const bool restoredSince = restoredFlag.exchange (false, std::memory_order_acq_rel);
        for (size_t i = 0; i < heard.size(); ++i)
        {
            const auto count = sentCount[i].load (std::memory_order_acquire);
            if (count != seenCount[i])
            {
                seenCount[i] = count;
                waiting[i] = patience;
            }

            if (restoredSince)
            {
                // A port the host had not connected at the restore is taken as it is now.
                const auto seen = atRestore[i].load (std::memory_order_relaxed);
                if (seen != kUnseen)
                    heard[i] = floatOf (static_cast<std::uint32_t> (seen));
                else if (ports[i] != nullptr)
                    heard[i] = *ports[i];
            }

            if (ports[i] == nullptr)
                continue;
            const float value = *ports[i];

            if (waiting[i] > 0)
            {
                heard[i] = value;
                if (same (value, sent[i].load (std::memory_order_relaxed)))
                    waiting[i] = 0;
                else if ((waiting[i] -= samples) <= 0)
                {
                    waiting[i] = 0;
                    apply (static_cast<int> (i), value);
                }
                continue;
            }

            if (! same (value, heard[i]))
            {
                heard[i] = value;
                apply (static_cast<int> (i), value);
            }
        }
    }

    // UI thread, just before the UI writes `value` to port `index`.
    void sending (int index, float value)
    {
        sent[static_cast<size_t> (index)].store (value, std::memory_order_relaxed);
        sentCount[static_cast<size_t> (index)].fetch_add (1, std::memory_order_release);
    }

    // Any thread: parameter `index` changed otherwise than from its port, where no UI could tell
    // the host at once; the next UI to look tells it.
    void changedInside (int index) { behind[static_cast<size_t> (index)].store (true); }

    // UI thread: whether the host is behind on parameter `index`; it is not any more.
    bool takeBehind (int index) { return behind[static_cast<size_t> (index)].exchange (false); }

    // Whichever thread restores a state, once it is restored, with the ports the host has connected
    // (null where it has none): what they hold now was set before the restore or along with it, and
    // does not overwrite what the restore set. The host calls no block meanwhile.
    void restored (const float* const* ports)
    {
        for (size_t i = 0; i < kCount; ++i)
            atRestore[i].store (ports[i] != nullptr ? bitsOf (*ports[i]) : kUnseen, std::memory_order_relaxed);
        restoredFlag.store (true, std::memory_order_release);
    }

private:
    static std::uint32_t bitsOf (float value)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &value, sizeof bits);
        return bits;
    }

    static float floatOf (std::uint32_t bits)
    {
        float value;
        std::memcpy (&value, &bits, sizeof value);
        return value;
    }

    // The same 32 bits: a NaN is the same as itself, and a port that changes sign at zero changes.
    static bool same (float a, float b) { return bitsOf (a) == bitsOf (b); }

    static constexpr size_t kCount = gj::kNumParams;

    // The audio thread's own: each port's value as last taken, how many of the UI's writes it has
    // seen, and how many samples more it waits for the UI's last write to come back.
    std::array<float, kCount> heard {};
    std::array<std::uint32_t, kCount> seenCount {};
    std::array<std::int64_t, kCount> waiting {};
    const std::int64_t patience;

    // Shared with the UI and whichever thread restores a state.
    std::array<std::atomic<float>, kCount> sent {};
    std::array<std::atomic<std::uint32_t>, kCount> sentCount {};
    std::array<std::atomic<bool>, kCount> behind {};
    std::atomic<bool> restoredFlag { false };

    // Each port's bits at the last restore, or kUnseen for a port not connected then.
    static constexpr std::uint64_t kUnseen = std::uint64_t { 1 } << 32;
    std::array<std::atomic<std::uint64_t>, kCount> atRestore {};
};
} // namespace lv2
