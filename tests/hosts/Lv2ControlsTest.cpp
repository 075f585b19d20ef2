// The bookkeeping between the LV2 control ports and the parameters on its own: what the faceplate
// writes, what the host hands on and when, and what reaches the parameter.
#include "lv2/Controls.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr double kRate = 1000.0; // a second is 1000 samples
constexpr int kPort = 12;

struct Step
{
    enum Kind
    {
        uiWrites, // the faceplate writes `value` to the port, which the host has still to hand on
        hostSets, // the port holds `value` from now on: the UI's write handed on, or the host's own
        blockRuns // a block of `samples`, after which the parameter has had `applied` set
    } kind;
    float value = 0.0f;
    int samples = 0;
    std::vector<float> applied {};
};

struct Case
{
    const char* what;
    std::vector<Step> steps;
};

// A port is taken when the host changes it; one of the faceplate's writes on its way back through
// the host is passed over until the port shows the faceplate's last, however late and in whatever
// steps the host hands them on; a host that keeps its own value instead has it taken after a
// second.
TEST (Lv2Controls, TheFaceplatesWritesComingBackLateAreNoNews)
{
    using K = Step::Kind;
    // clang-format off
    const Case cases[] = {
        { "the host's own change", {
            { K::hostSets, 0.2f }, { K::blockRuns, 0, 64, { 0.2f } }, { K::blockRuns, 0, 64, {} } } },
        { "a drag handed on a block late, write by write", {
            { K::uiWrites, 0.5f }, { K::uiWrites, 0.6f }, { K::blockRuns, 0, 64, {} },
            { K::hostSets, 0.5f }, { K::blockRuns, 0, 64, {} },
            { K::uiWrites, 0.7f }, { K::hostSets, 0.6f }, { K::blockRuns, 0, 64, {} },
            { K::hostSets, 0.7f }, { K::blockRuns, 0, 64, {} }, { K::blockRuns, 0, 2000, {} } } },
        { "a drag of which the host hands on the last write only", {
            { K::uiWrites, 0.5f }, { K::uiWrites, 0.6f }, { K::hostSets, 0.6f }, { K::blockRuns, 0, 64, {} } } },
        { "the host's change once the drag came back", {
            { K::uiWrites, 0.5f }, { K::hostSets, 0.5f }, { K::blockRuns, 0, 64, {} },
            { K::hostSets, 0.9f }, { K::blockRuns, 0, 64, { 0.9f } } } },
        { "a host that keeps its own value over the drag", {
            { K::hostSets, 0.2f }, { K::blockRuns, 0, 64, { 0.2f } },
            { K::uiWrites, 0.5f }, { K::blockRuns, 0, 500, {} }, { K::blockRuns, 0, 499, {} },
            { K::blockRuns, 0, 1, { 0.2f } }, { K::blockRuns, 0, 64, {} } } },
        { "a host that hands on an older write and then keeps it", {
            { K::uiWrites, 0.5f }, { K::uiWrites, 0.6f }, { K::hostSets, 0.5f }, { K::blockRuns, 0, 600, {} },
            { K::blockRuns, 0, 600, { 0.5f } } } },
    };
    // clang-format on
    gj::ParamValues defaults {};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        lv2::Controls controls (defaults, kRate);
        std::vector<float> ports (gj::kNumParams, 0.0f);
        for (int i = 0; i < gj::kNumParams; ++i)
            controls.connect (i, &ports[static_cast<size_t> (i)]);
        int block = 0;
        for (const auto& step : c.steps)
        {
            if (step.kind == K::uiWrites)
                controls.sending (kPort, step.value);
            else if (step.kind == K::hostSets)
                ports[kPort] = step.value;
            else
            {
                std::vector<float> applied;
                controls.takeFromPorts (step.samples, [&] (int index, float value) {
                    EXPECT_EQ (index, kPort);
                    applied.push_back (value);
                });
                EXPECT_EQ (applied, step.applied) << "block " << block++;
            }
        }
    }
}

// Ports that are not one array, or not connected at all, are watched alike: a change of any is
// the host's news, and one that is not connected says nothing.
TEST (Lv2Controls, PortsApartOrUnconnectedAreWatchedAlike)
{
    gj::ParamValues defaults {};
    lv2::Controls controls (defaults, kRate);
    std::vector<float> apart (2 * gj::kNumParams, 0.0f);
    for (int i = 0; i < gj::kNumParams; ++i)
        controls.connect (i, i == 40 ? nullptr : &apart[2 * static_cast<size_t> (i)]);
    const auto changes = [&] {
        std::vector<std::pair<int, float>> taken;
        controls.takeFromPorts (64, [&] (int index, float value) { taken.emplace_back (index, value); });
        return taken;
    };
    EXPECT_TRUE (changes().empty());
    apart[2 * 95] = 0.25f;
    apart[2 * 3] = 0.5f;
    EXPECT_EQ (changes(), (std::vector<std::pair<int, float>> { { 3, 0.5f }, { 95, 0.25f } }));
    EXPECT_TRUE (changes().empty());

    // Connected now, as one array: the port's value is news when it differs from the last heard.
    std::vector<float> together (gj::kNumParams, 0.0f);
    together[3] = 0.5f;
    together[95] = 0.25f;
    together[40] = 0.75f;
    for (int i = 0; i < gj::kNumParams; ++i)
        controls.connect (i, &together[static_cast<size_t> (i)]);
    EXPECT_EQ (changes(), (std::vector<std::pair<int, float>> { { 40, 0.75f } }));
    together[0] = -0.0f; // a change of sign at zero is a change
    EXPECT_EQ (changes(), (std::vector<std::pair<int, float>> { { 0, -0.0f } }));
}
} // namespace
