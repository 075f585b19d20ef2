#include "TestSupport.h"

using testing_support::setParameter;

namespace
{
struct ParameterCase
{
    int index;
    const char* id;
    const char* hostName;
    float start;
    float defaultValue;
};

// Rows across the whole table: first and last knobs, the non-ASCII names, matrix cells with and
// without defaults.
const ParameterCase kParameterCases[] = {
    { 0, "r0", "FORM A", 0.0f, 0.46f },
    { 12, "r12", "FILTER", 0.0f, 0.39f },
    { 18, "r18", "H\xc3\x85LL", 0.0f, 0.45f },
    { 19, "r19", "SL\xc3\x84PP", 0.0f, 0.31f },
    { 25, "r25", "EKO TID", 0.0f, 0.42f },
    { 29, "r29", "NIV\xc3\x85", 0.0f, 0.55f },
    { 31, "r31", "Y", 0.0f, 0.5f },
    { 32, "r32", "LFO A > TON", -1.0f, 0.0f },
    { 33, "r33", "LFO A > FORM", -1.0f, 0.22f },
    { 47, "r47", "LFO B > PAN", -1.0f, 0.35f },
    { 60, "r60", "ENV > FILT", -1.0f, 0.63f },
    { 67, "r67", "VEL > VIK", -1.0f, 0.18f },
    { 74, "r74", "MOD > FM", -1.0f, 0.56f },
    { 84, "r84", "X > FILT", -1.0f, 0.56f },
    { 94, "r94", "Y > RET", -1.0f, 0.68f },
    { 95, "r95", "Y > PAN", -1.0f, 0.0f },
};
} // namespace

TEST (Parameters, HostSeesNinetySixSwedishNamedParametersWithTheirRangesAndDefaults)
{
    Reactor reactor;
    const auto& list = reactor.getParameters();
    ASSERT_EQ (list.size(), gj::kNumParams);

    for (const auto& c : kParameterCases)
    {
        SCOPED_TRACE (c.id);
        auto* parameter = dynamic_cast<juce::AudioParameterFloat*> (list[c.index]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter, reactor.params[static_cast<size_t> (c.index)]);
        EXPECT_EQ (parameter->getParameterIndex(), c.index);
        EXPECT_EQ (parameter->getParameterID(), c.id);
        EXPECT_EQ (parameter->getVersionHint(), 1);
        EXPECT_EQ (parameter->getName (100), juce::String::fromUTF8 (c.hostName));
        EXPECT_EQ (parameter->range.start, c.start);
        EXPECT_EQ (parameter->range.end, 1.0f);
        EXPECT_EQ (parameter->range.interval, 0.0f);
        EXPECT_EQ (parameter->range.skew, 1.0f);
        EXPECT_EQ (parameter->get(), c.defaultValue);
        EXPECT_FLOAT_EQ (parameter->convertFrom0to1 (static_cast<juce::AudioProcessorParameter*> (parameter)->getDefaultValue()), c.defaultValue);
        EXPECT_TRUE (parameter->isAutomatable());
        EXPECT_FALSE (parameter->isMetaParameter());
        EXPECT_TRUE (parameter->getLabel().isEmpty());
    }

    // Every matrix cell outside the seven connected ones starts at zero.
    int connected = 0;
    for (int i = gj::kMatrix; i < gj::kNumParams; ++i)
        connected += reactor.params[static_cast<size_t> (i)]->get() != 0.0f ? 1 : 0;
    EXPECT_EQ (connected, 7);
}

TEST (Parameters, HostNamesStaySwedishWhateverTheFaceplateLanguage)
{
    Reactor reactor;
    reactor.english = true;
    EXPECT_EQ (reactor.params[25]->getName (100), "EKO TID");
}

TEST (Parameters, LabelGivesEnglishAndSwedishNames)
{
    struct Case
    {
        int index;
        bool english;
        const char* text;
    };
    const Case cases[] = {
        { 25, true, "TIME" },
        { 25, false, "EKO TID" },
        { 46, true, "LFO B > FB" },
        { 46, false, "LFO B > RET" },
        { 32, true, "LFO A > PITCH" },
        { 95, true, "Y > PAN" },
        { 50, false, "S & H > FM" },
        { 14, true, "LP / BP" },
        { 18, true, "SUSTAIN" },
        { 29, false, "NIV\xc3\x85" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (label (c.index, c.english), juce::String::fromUTF8 (c.text)) << c.index << " " << c.english;
}

TEST (Parameters, WritesOutsideTheRangeLandOnTheNearerEnd)
{
    Reactor reactor;
    setParameter (reactor, 40, 1.5f);
    EXPECT_EQ (reactor.params[40]->get(), 1.0f);
    setParameter (reactor, 40, -7.0f);
    EXPECT_EQ (reactor.params[40]->get(), -1.0f);
    setParameter (reactor, gj::kCutoff, -0.5f);
    EXPECT_EQ (reactor.params[gj::kCutoff]->get(), 0.0f);
}

TEST (Parameters, NewProcessorStartsWithSoundZeroFullWidthEditorAndSwedish)
{
    Reactor reactor;
    EXPECT_EQ (reactor.currentSound.load(), 0);
    EXPECT_EQ (reactor.editorWidth.load(), 1060);
    EXPECT_FALSE (reactor.english.load());
    EXPECT_EQ (reactor.scopeCount.load(), 0u);
    for (const auto& slot : reactor.scope)
        EXPECT_EQ (slot.load(), 0.0f);
}
