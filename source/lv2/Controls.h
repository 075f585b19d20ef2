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
// faceplate's edits are not overwritten by a port the host has not touched since: a port whose
// value at a block is not the one it held at the block before was set by the host in between
// (before a restore or after it, which the plug-in cannot tell apart, since it reads the ports in
// blocks only), and is taken. What the UI writes to a port returns through the host with a delay,
// perhaps after the faceplate has moved on: until the port shows the UI's last value, a port
// change is one of the UI's older values on its way, and is passed over. A host that keeps a value
// of its own instead (automation it plays back over the user's edit) has its value taken once the
// UI's has not come back for a second.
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

    // Audio thread: the host connects control port `index` to `port`, or to nothing (null).
    void connect (int index, const float* port)
    {
        auto& slot = ports[static_cast<size_t> (index)];
        if (slot != port)
        {
            slot = port;
            layoutKnown = false;
        }
    }

    // Audio thread, once a block before it is rendered: `apply (index, value)` for each port whose
    // value is the host's news. A port that is not connected says nothing.
    template <typename Apply>
    void takeFromPorts (int samples, Apply&& apply)
    {
        if (! layoutKnown)
        {
            // Many hosts keep the controls in one array, which is then compared in one piece.
            inOneArray = ports[0] != nullptr;
            for (size_t i = 1; i < kCount; ++i)
                inOneArray = inOneArray && ports[i] == ports[0] + i;
            layoutKnown = true;
        }

        // Mostly nothing has happened since the last block: no UI write is on its way and every
        // port holds what it held then. That is seen from the 96 values compared as a whole.
        const auto sends = sendCount.load (std::memory_order_acquire);
        if (sends == sendsSeen && waitingPorts == 0 && unchanged())
            return;
        sendsSeen = sends;

        waitingPorts = 0;
        for (size_t i = 0; i < heard.size(); ++i)
        {
            const auto count = sentCount[i].load (std::memory_order_acquire);
            if (count != seenCount[i])
            {
                seenCount[i] = count;
                waiting[i] = patience;
            }

            if (ports[i] == nullptr)
            {
                waitingPorts += waiting[i] > 0 ? 1 : 0;
                continue;
            }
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
                waitingPorts += waiting[i] > 0 ? 1 : 0;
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
        sendCount.fetch_add (1, std::memory_order_release);
    }

    // Any thread: parameter `index` changed otherwise than from its port, where no UI could tell
    // the host at once; the next UI to look tells it.
    void changedInside (int index) { behind[static_cast<size_t> (index)].store (true); }

    // UI thread: whether the host is behind on parameter `index`; it is not any more.
    bool takeBehind (int index) { return behind[static_cast<size_t> (index)].exchange (false); }

private:
    static std::uint32_t bitsOf (float value)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &value, sizeof bits);
        return bits;
    }

    // The same 32 bits: a NaN is the same as itself, and a port that changes sign at zero changes.
    static bool same (float a, float b) { return bitsOf (a) == bitsOf (b); }

    // Whether every connected port holds the bits it held at the last block.
    bool unchanged() const
    {
        if (inOneArray)
            return std::memcmp (ports[0], heard.data(), sizeof heard) == 0;
        std::uint32_t differs = 0;
        for (size_t i = 0; i < kCount; ++i)
            differs |= bitsOf (ports[i] != nullptr ? *ports[i] : heard[i]) ^ bitsOf (heard[i]);
        return differs == 0;
    }

    static constexpr size_t kCount = gj::kNumParams;

    // The audio thread's own: the ports the host connected (null where it has not), and whether
    // they are one array of 96 floats.
    std::array<const float*, kCount> ports {};
    bool layoutKnown = false, inOneArray = false;

    // The audio thread's own: each port's value as last taken, how many of the UI's writes it has
    // seen, and how many samples more it waits for the UI's last write to come back; how many of
    // all the UI's writes it has seen, and how many ports still wait.
    std::array<float, kCount> heard {};
    std::array<std::uint32_t, kCount> seenCount {};
    std::array<std::int64_t, kCount> waiting {};
    const std::int64_t patience;
    std::uint32_t sendsSeen = 0;
    int waitingPorts = 0;

    // Shared with the UI.
    std::array<std::atomic<float>, kCount> sent {};
    std::array<std::atomic<std::uint32_t>, kCount> sentCount {};
    std::atomic<std::uint32_t> sendCount { 0 };
    std::array<std::atomic<bool>, kCount> behind {};
};
} // namespace lv2
