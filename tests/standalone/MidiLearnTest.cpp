#include "standalone/MidiLearn.h"

#include "editor/InteractionHost.h"
#include "processor/Parameters.h"

#include <gtest/gtest.h>

namespace
{
// A processor with the standalone's settings, its learn, and what a host would see of it.
struct Desk
{
    Reactor reactor;
    juce::PropertySet settings;
    std::unique_ptr<MidiLearn> learn = std::make_unique<MidiLearn> (reactor, settings);
    Host host;
    Desk() { reactor.addListener (&host); }
    ~Desk()
    {
        learn.reset();
        reactor.removeListener (&host);
    }

    // The block as the processor gets it, from these messages at sample 0.
    juce::MidiBuffer played (const std::vector<juce::MidiMessage>& messages)
    {
        juce::MidiBuffer midi;
        for (const auto& message : messages)
            midi.addEvent (message, 0);
        learn->filter (midi);
        return midi;
    }

    float value (int parameter) const
    {
        const auto* p = reactor.params[static_cast<size_t> (parameter)];
        return p->convertTo0to1 (p->get());
    }

    // A drag on the faceplate: one gesture from the value there to `to` (0..1).
    void drag (int parameter, float to)
    {
        auto* p = reactor.params[static_cast<size_t> (parameter)];
        p->beginChangeGesture();
        p->setValueNotifyingHost (to);
        p->endChangeGesture();
    }
};

juce::MidiMessage cc (int controller, int value) { return juce::MidiMessage::controllerEvent (1, controller, value); }

std::vector<juce::String> described (const juce::MidiBuffer& midi)
{
    std::vector<juce::String> out;
    for (const auto event : midi)
        out.push_back (event.getMessage().getDescription());
    return out;
}
} // namespace

// The processor never sees a bound controller; everything else reaches it as it came, the mod
// wheel, pitch bend and the channel mode messages with their meaning.
TEST (MidiLearn, ABoundControllerTurnsItsKnobInsteadOfReachingTheProcessor)
{
    Desk desk;
    desk.learn->bind (74, gj::kCutoff);
    desk.learn->bind (MidiLearn::kPitchBend, gj::kY);
    desk.learn->bind (123, gj::kRes); // a channel mode message is never bound

    const auto note = juce::MidiMessage::noteOn (1, 60, 0.5f);
    const std::uint8_t bytes[] { 0x7d, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09 };
    const auto sysex = juce::MidiMessage::createSysExMessage (bytes, sizeof bytes);
    const auto rest = desk.played ({ note, cc (74, 100), cc (1, 90), sysex, cc (7, 5), cc (123, 0),
                                     juce::MidiMessage::pitchWheel (1, 16383), cc (120, 0) });
    const std::vector<juce::String> passed { note.getDescription(), cc (1, 90).getDescription(), sysex.getDescription(),
                                             cc (7, 5).getDescription(), cc (123, 0).getDescription(), cc (120, 0).getDescription() };
    EXPECT_EQ (described (rest), passed);

    desk.learn->poll (1000.0);
    EXPECT_FLOAT_EQ (desk.value (gj::kCutoff), 100.0f / 127.0f);
    EXPECT_FLOAT_EQ (desk.value (gj::kY), 1.0f);
    ASSERT_EQ (desk.learn->bindings().size(), size_t (2));

    // Unbound, the mod wheel and pitch bend are the processor's again.
    desk.learn->forget (MidiLearn::kPitchBend);
    EXPECT_EQ (described (desk.played ({ juce::MidiMessage::pitchWheel (1, 0) })).size(), size_t (1));
}

// A controller moves its knob as a drag does: one gesture for each burst of movement, however
// many values it brings, ended once the controller has rested.
TEST (MidiLearn, EachBurstOfMovementIsOneGesture)
{
    Desk desk;
    desk.learn->bind (20, gj::kCutoff);
    double now = 0.0;
    for (const int value : { 10, 30, 50, 70 })
    {
        desk.played ({ cc (20, value) });
        desk.learn->poll (now += 50.0);
    }
    EXPECT_EQ (desk.host.begun(), std::vector<int> { gj::kCutoff });
    desk.learn->poll (now += MidiLearn::kRestMs + 1.0);
    desk.played ({ cc (20, 80) });
    desk.learn->poll (now += 50.0);
    desk.learn->poll (now += MidiLearn::kRestMs + 1.0);
    EXPECT_EQ (desk.host.begun(), (std::vector<int> { gj::kCutoff, gj::kCutoff }));
    EXPECT_TRUE (desk.host.balanced());
    EXPECT_FLOAT_EQ (desk.value (gj::kCutoff), 80.0f / 127.0f);
}

TEST (MidiLearn, LearningBindsTheKnobTouchedAndTheControllerMovedInEitherOrder)
{
    Desk desk;

    // The knob first.
    desk.learn->startLearning();
    desk.drag (gj::kCutoff, 0.2f);
    desk.learn->poll (0.0);
    EXPECT_TRUE (desk.learn->status().contains ("move a controller")) << desk.learn->status();
    EXPECT_EQ (desk.played ({ cc (21, 64) }).getNumEvents(), 1) << "while learning, it still reaches the processor";
    desk.learn->poll (10.0);
    EXPECT_FALSE (desk.learn->learning());
    ASSERT_EQ (desk.learn->bindings().size(), size_t (1));
    EXPECT_EQ (desk.learn->describe (desk.learn->bindings()[0]), "CC 21 > " + label (gj::kCutoff, false));

    // The controller first; a sound loaded meanwhile (96 gestures) is no touch.
    desk.learn->startLearning();
    desk.played ({ juce::MidiMessage::pitchWheel (1, 9000) });
    desk.learn->poll (20.0);
    EXPECT_TRUE (desk.learn->status().contains ("pitch bend")) << desk.learn->status();
    desk.reactor.loadSound (3);
    desk.learn->poll (30.0);
    EXPECT_TRUE (desk.learn->learning());

    // The pad holds both axes at once: the one the drag moved more is bound.
    auto* x = desk.reactor.params[gj::kX];
    auto* y = desk.reactor.params[gj::kY];
    x->beginChangeGesture();
    y->beginChangeGesture();
    x->setValueNotifyingHost (desk.value (gj::kX) + 0.05f);
    y->setValueNotifyingHost (desk.value (gj::kY) - 0.3f);
    x->endChangeGesture();
    y->endChangeGesture();
    desk.learn->poll (40.0);
    EXPECT_FALSE (desk.learn->learning());
    const auto all = desk.learn->bindings();
    ASSERT_EQ (all.size(), size_t (2));
    EXPECT_EQ (all[1].controller, MidiLearn::kPitchBend);
    EXPECT_EQ (all[1].parameter, gj::kY);
}

TEST (MidiLearn, TheBindingsLiveInTheSettingsAndADamagedListLosesOnlyWhatIsDamaged)
{
    Desk desk;
    desk.learn->bind (74, gj::kCutoff);
    desk.learn->bind (MidiLearn::kPitchBend, gj::kMatrix + 3);
    desk.learn->bind (7, gj::kRes);
    desk.learn->forget (7);
    MidiLearn again (desk.reactor, desk.settings);
    const auto kept = again.bindings();
    ASSERT_EQ (kept.size(), size_t (2));
    EXPECT_EQ (kept[0].controller, 74);
    EXPECT_EQ (kept[1].parameter, gj::kMatrix + 3);

    // The menu lists each binding with its Forget, which forgets it in the settings too.
    juce::PopupMenu menu;
    again.addToMenu (menu, 1000);
    juce::StringArray listed;
    for (juce::PopupMenu::MenuItemIterator item (menu, true); item.next();)
        listed.add (item.getItem().text + (item.getItem().itemID != 0 ? ":" + juce::String (item.getItem().itemID) : ""));
    const auto cutoff = again.describe (kept[0]);
    EXPECT_EQ (listed.joinIntoString (" | "), "Learn MIDI controller:1000 | MIDI controllers | " + cutoff + " | Forget:1075 | "
                                                  + again.describe (kept[1]) + " | Forget:1129");
    EXPECT_TRUE (again.choose (1075, 1000));
    EXPECT_EQ (MidiLearn (desk.reactor, desk.settings).bindings().size(), size_t (1));
    EXPECT_TRUE (again.choose (1000, 1000));
    EXPECT_TRUE (again.learning());
    EXPECT_FALSE (again.choose (999, 1000));

    desk.settings.setValue ("midiControllers", "x:y 300:5 74:999 -1:3 12:3 9 121:4 5:-2 7:7:7 128:1");
    MidiLearn damaged (desk.reactor, desk.settings);
    const auto read = damaged.bindings();
    ASSERT_EQ (read.size(), size_t (2));
    EXPECT_EQ (read[0].controller, 12);
    EXPECT_EQ (read[1].controller, MidiLearn::kPitchBend);
}
