#include "StressPlayer.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <mutex>
#include <sstream>
#include <thread>

namespace stress
{
namespace
{
// A thread that runs one job at a time, as a host's audio thread runs its callbacks.
class AudioThread
{
public:
    AudioThread() : thread ([this] { loop(); }) {}

    ~AudioThread()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            stopping = true;
        }
        changed.notify_all();
        thread.join();
    }

    void start (std::function<void()> next)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            job = std::move (next);
            busy = true;
        }
        changed.notify_all();
    }

    bool running()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return busy;
    }

    void wait()
    {
        std::unique_lock<std::mutex> lock (mutex);
        changed.wait (lock, [this] { return ! busy; });
    }

    void run (std::function<void()> next)
    {
        start (std::move (next));
        wait();
    }

private:
    void loop()
    {
        std::unique_lock<std::mutex> lock (mutex);
        for (;;)
        {
            changed.wait (lock, [this] { return busy || stopping; });
            if (stopping)
                return;
            auto current = std::move (job);
            lock.unlock();
            current();
            lock.lock();
            busy = false;
            changed.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::function<void()> job;
    bool busy = false, stopping = false;
    std::thread thread;
};

// The transport: a running sample clock and the tempo the sequence last set.
struct PlayHead final : juce::AudioPlayHead
{
    std::optional<double> bpm = 120.0;
    juce::int64 samples = 0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        if (bpm)
            info.setBpm (*bpm);
        info.setTimeInSamples (samples);
        info.setIsPlaying (true);
        return info;
    }
};

// A state block of random values, now and then of the old version, out of range or not numbers.
juce::MemoryBlock madeBlock (std::mt19937_64& random)
{
    const bool old = below (random, 5) == 0;
    juce::MemoryOutputStream out;
    out.writeInt (old ? 1 : 2);
    out.writeInt (below (random, 26) - 5);
    for (int i = 0; i < 96; ++i)
    {
        const int kind = below (random, 50);
        const float start = i < 32 ? 0.0f : -1.0f;
        if (kind == 0)
            out.writeFloat (std::numeric_limits<float>::quiet_NaN());
        else if (kind == 1)
            out.writeFloat (static_cast<float> (below (random, 7) - 3));
        else
            out.writeFloat (start + (1.0f - start) * static_cast<float> (below (random, 10001)) / 10000.0f);
    }
    if (! old)
    {
        out.writeInt (below (random, 3));
        out.writeInt (below (random, 5000));
    }
    return out.getMemoryBlock();
}

class Player
{
public:
    Player (const Bundle& b, const Sequence& s, std::uint64_t partition, bool leaveOut, bool t)
        : bundle (b), sequence (s), split (partition), leaveOutIdleLoads (leaveOut), trace (t)
    {
    }

    Run run()
    {
        const auto& first = std::get<Prepare> (sequence.steps.front());
        instance = bundle.create (first.rate, first.block);
        if (instance == nullptr)
            return fail ("the instance could not be made");
        instance->setPlayHead (&playHead);
        params = soundParameters (*instance);
        if (params.size() != 96)
            return fail ("the host lists " + std::to_string (params.size()) + " automatable parameters");
        start = save();

        if (sequence.racing)
            race();
        else
            for (size_t i = 0; i < sequence.steps.size() && result.failure.empty(); ++i)
                take (i);

        instance->releaseResources();
        instance.reset();
        return std::move (result);
    }

private:
    Run fail (const std::string& why)
    {
        result.failure = why;
        return std::move (result);
    }

    // One step after the other: the plays on the audio thread, the rest on the message thread (this
    // one), or a load on a third thread.
    void take (size_t index)
    {
        const auto& step = sequence.steps[index];
        if (trace)
            std::cerr << "step " << index << ": " << describe (step) << std::endl;
        if (const auto* p = std::get_if<Play> (&step))
            audio.run ([&] { playStretch (index, *p); });
        else if (const auto* l = std::get_if<Load> (&step))
            load (*l);
        else
            sideCall (step);
    }

    void sideCall (const Step& step)
    {
        if (const auto* p = std::get_if<Prepare> (&step))
        {
            instance->prepareToPlay (p->rate, p->block);
            block = p->block;
        }
        else if (std::holds_alternative<Release> (step))
            instance->releaseResources();
        else if (const auto* o = std::get_if<Offline> (&step))
            instance->setNonRealtime (o->on);
        else if (const auto* t = std::get_if<Tempo> (&step))
            playHead.bpm = t->bpm;
        else if (std::holds_alternative<Save> (step))
            saved.push_back (save());
        else if (const auto* e = std::get_if<Edit> (&step))
        {
            auto* parameter = params[static_cast<size_t> (e->parameter)];
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (e->value);
            parameter->endChangeGesture();
        }
    }

    // The plays and tempo changes run on the audio thread without pause while this thread makes
    // the other calls as it gets to them.
    void race()
    {
        sideCall (sequence.steps.front());
        audio.start ([this] {
            for (size_t i = 0; i < sequence.steps.size() && result.failure.empty(); ++i)
                if (const auto* p = std::get_if<Play> (&sequence.steps[i]))
                    playStretch (i, *p);
                else if (const auto* t = std::get_if<Tempo> (&sequence.steps[i]))
                    playHead.bpm = t->bpm;
        });
        std::mt19937_64 pause (sequence.seed);
        for (size_t i = 1; i < sequence.steps.size(); ++i)
        {
            const auto& step = sequence.steps[i];
            if (std::holds_alternative<Play> (step) || std::holds_alternative<Tempo> (step))
                continue;
            if (const auto* l = std::get_if<Load> (&step))
                load (*l);
            else
                sideCall (step);
            if (audio.running())
                std::this_thread::sleep_for (std::chrono::microseconds (below (pause, 2000)));
        }
        while (audio.running())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        audio.wait();
    }

    juce::MemoryBlock save() { return saveState (*instance); }

    void load (const Load& step)
    {
        if (leaveOutIdleLoads && step.changesNothing())
            return;
        const auto state = stateFor (step);
        if (! step.otherThread)
        {
            loadState (*instance, state);
            return;
        }
        // The VST3 host takes the message thread's lock for a load, so this thread serves it.
        std::atomic<bool> done { false };
        std::thread loader ([&] {
            loadState (*instance, state);
            done = true;
        });
        while (! done)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        loader.join();
    }

    juce::MemoryBlock stateFor (const Load& step)
    {
        std::mt19937_64 random (step.seed);
        const auto& kept = saved.empty() ? start : saved[static_cast<size_t> (step.saved) % saved.size()];
        juce::MemoryBlock state;
        switch (step.from)
        {
            case Load::From::start: state = start; break;
            case Load::From::saved: state = kept; break;
            case Load::From::now: state = save(); break;
            case Load::From::made:
            {
                // The VST3 wrapper finds a block with its trailer after it, or bare.
                auto bytes = madeBlock (random);
                const auto old = pluginBytes (bundle.format, kept);
                if (below (random, 2) == 0 && old.getSize() > 400)
                    bytes.append (static_cast<const char*> (old.getData()) + 400, old.getSize() - 400);
                state = withPluginBytes (bundle.format, kept, bytes);
                break;
            }
        }
        if (step.damage)
            state = withPluginBytes (bundle.format, state, damaged (pluginBytes (bundle.format, state), *step.damage, random));
        return state;
    }

    // One stretch, in blocks this run's partition chooses: never past an edge, at most as long
    // as announced, now and then empty. (A message timed past its block's end is heard at the
    // block's last sample, which differs with the partition: the note-off tests send those.)
    void playStretch (size_t step, const Play& play)
    {
        result.stretches.emplace_back (step, result.left.size());
        // The switch may have been set by a load too: an LV2 host keeps it in the state it saves.
        if (auto* bypass = instance->getBypassParameter())
            if (const auto value = play.bypassed ? 1.0f : 0.0f; bypass->getValue() != value)
                bypass->setValueNotifyingHost (value);

        const int style = below (split, 4);
        const int fixed = 1 + below (split, block);
        size_t nextEdge = 1, nextMidi = 0, nextPoint = 0;
        // Every stretch has a first block, empty if the stretch is: a host flushes parameter changes
        // with an empty block, and whether it does must not depend on the partition.
        int zeros = 0, blocks = 0;
        for (int at = 0; at < play.length || blocks == 0 || below (split, 20) == 0; ++blocks)
        {
            while (nextEdge < play.edges.size() && play.edges[nextEdge] <= at)
                ++nextEdge;
            const int room = std::min (block, (nextEdge < play.edges.size() ? play.edges[nextEdge] : play.length) - at);
            int length = nextLength (style, room, fixed);
            if (zeros < 3 && below (split, 20) == 0)
                length = 0;
            zeros = length == 0 ? zeros + 1 : 0;

            for (; nextPoint < play.automation.size() && play.automation[nextPoint].at <= at; ++nextPoint)
                params[static_cast<size_t> (play.automation[nextPoint].parameter)]->setValueNotifyingHost (play.automation[nextPoint].value);

            midi.clear();
            for (; nextMidi < play.midi.size() && play.midi[nextMidi].at < at + length; ++nextMidi)
            {
                const auto& m = play.midi[nextMidi];
                midi.addEvent (m.bytes.data(), static_cast<int> (m.bytes.size()), m.at - at);
            }
            processBlock (length, play.bypassed);
            at += length;
            if (! result.failure.empty())
                return;
        }
    }

    // The next block's length in a stretch's style: all the room there is, a few samples, any
    // length up to the room (none too), or the one size a host keeps to.
    int nextLength (int style, int room, int fixed)
    {
        switch (style)
        {
            case 0: return room;
            case 1: return std::min (room, 1 + below (split, 8));
            case 2: return below (split, room + 1);
            default: return std::min (room, fixed);
        }
    }

    void processBlock (int length, bool bypass)
    {
        // Whatever the plug-in leaves unwritten is caught.
        for (int c = 0; c < 2; ++c)
            std::fill_n (scratch.getWritePointer (c), length, std::numeric_limits<float>::quiet_NaN());
        juce::AudioBuffer<float> view (scratch.getArrayOfWritePointers(), 2, length);
        // As the framework's own hosts hold it around every block, so that a load may wait on it.
        const juce::ScopedLock callback (instance->getCallbackLock());
        if (bypass)
            instance->processBlockBypassed (view, midi);
        else
            instance->processBlock (view, midi);
        playHead.samples += length;
        ++result.blocks;

        for (int c = 0; c < 2; ++c)
        {
            auto& out = c == 0 ? result.left : result.right;
            const auto* samples = view.getReadPointer (c);
            out.insert (out.end(), samples, samples + length);
            for (int j = 0; j < length && result.failure.empty(); ++j)
                if (bypass ? samples[j] != 0.0f : ! (std::abs (samples[j]) <= kOutputBound))
                {
                    std::ostringstream why;
                    why << "sample " << out.size() - static_cast<size_t> (length - j) << " of channel " << c << " is " << samples[j]
                        << (bypass ? " while bypassed" : "") << " (block " << result.blocks << ", " << length << " samples)";
                    result.failure = why.str();
                }
        }
    }

    const Bundle& bundle;
    const Sequence& sequence;
    std::mt19937_64 split;
    const bool leaveOutIdleLoads, trace;

    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::vector<juce::AudioProcessorParameter*> params;
    PlayHead playHead;
    juce::MemoryBlock start;
    std::vector<juce::MemoryBlock> saved;
    int block = 512;

    juce::AudioBuffer<float> scratch { 2, 4096 };
    juce::MidiBuffer midi;
    Run result;
    AudioThread audio;
};
} // namespace

Run play (const Bundle& bundle, const Sequence& sequence, std::uint64_t partition, bool leaveOutIdleLoads, bool trace)
{
    return Player (bundle, sequence, partition, leaveOutIdleLoads, trace).run();
}

std::string firstDifference (const Run& a, const Run& b)
{
    if (a.left.size() != b.left.size())
        return "the runs played " + std::to_string (a.left.size()) + " and " + std::to_string (b.left.size()) + " samples";
    for (size_t j = 0; j < a.left.size(); ++j)
    {
        if (std::memcmp (&a.left[j], &b.left[j], sizeof (float)) == 0 && std::memcmp (&a.right[j], &b.right[j], sizeof (float)) == 0)
            continue;
        size_t step = 0, first = 0;
        for (const auto& [s, f] : a.stretches)
            if (f <= j)
                step = s, first = f;
        std::ostringstream why;
        why << "sample " << j << " (" << j - first << " into the play of step " << step << ") is " << a.left[j] << ", " << a.right[j]
            << " in one run and " << b.left[j] << ", " << b.right[j] << " in the other";
        return why.str();
    }
    return {};
}
} // namespace stress
