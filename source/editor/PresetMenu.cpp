#include "editor/Panel.h"
#include "processor/Sounds.h"

namespace
{
constexpr int kBankSize = 8;
} // namespace

juce::PopupMenu Panel::buildMenu (juce::LookAndFeel* look)
{
    const int current = processor.currentSound.load();

    // Ids are sound + 1, so that 0 stays the framework's "dismissed".
    // clang-format off
    const auto bank = [look, current] (int first)
    {
        juce::PopupMenu items;
        items.setLookAndFeel (look);
        for (int i = first; i < first + kBankSize; ++i)
            items.addItem (i + 1, presetName (i), true, i == current);
        return items;
    };
    // clang-format on
    const auto holds = [current] (int first) { return current >= first && current < first + kBankSize; };

    juce::PopupMenu menu;
    menu.setLookAndFeel (look);
    menu.addSubMenu ("Original", bank (0), true, juce::Image(), holds (0), 0);
    menu.addSubMenu (processor.english.load() ? "Sub bass" : "Subbas", bank (kBankSize), true, juce::Image(),
                     holds (kBankSize), 0);
    return menu;
}

std::shared_ptr<juce::LookAndFeel_V4> Panel::menuLook() const
{
    auto look = std::make_shared<juce::LookAndFeel_V4>();
    look->setColour (juce::PopupMenu::backgroundColourId, layout::colour::section);
    look->setColour (juce::PopupMenu::textColourId, layout::colour::cream);
    look->setColour (juce::PopupMenu::highlightedBackgroundColourId, layout::colour::amber);
    look->setColour (juce::PopupMenu::highlightedTextColourId, layout::colour::ink);
    return look;
}

juce::PopupMenu::Options Panel::menuOptions()
{
    // The menu hangs from the preset display, scaled and moved with the window on screen.
    const auto area = localAreaToGlobal (layout::presetPress);
    return juce::PopupMenu::Options()
        .withTargetComponent (this)
        .withTargetScreenArea (area)
        .withMinimumWidth (area.getWidth())
        .withStandardItemHeight (25)
        .withDeletionCheck (*this);
}

void Panel::menu()
{
    // The menu's windows outlive this call, so the callback keeps the look alive with them.
    auto look = menuLook();
    // clang-format off
    buildMenu (look.get()).showMenuAsync (menuOptions(),
                                          [panel = juce::Component::SafePointer<Panel> (this), look] (int id)
                                          {
                                              if (panel != nullptr)
                                                  panel->choose (id);
                                          });
    // clang-format on
}

void Panel::choose (int id)
{
    if (id >= 1 && id <= Reactor::kNumSounds)
        processor.loadSound (id - 1);
}
