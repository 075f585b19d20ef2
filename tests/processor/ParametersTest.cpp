/*
 * Pins down what a host sees of the processor's parameters: identity, range, default, display text
 * and the value read back from typed text. Each test builds its own Reactor and checks it without
 * preparing it or playing a block, so the tests share no state and can run in any order. The text
 * tests go through hostText and hostValue, which turn real values into the host's 0..1 scale and
 * back. Expected numbers are written out by hand, so a change to a range, default or rounding rule
 * in the processor has to be repeated here.
 */
#include "TestSupport.h"

using testing_support::setParameter;

namespace
{
// One expected row. Values are in real units, so a matrix cell runs from -1 to 1; the upper end is
// 1 for every row and is therefore not stored.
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
    // Checked with ASSERT because the rows below index this list up to 95.
    ASSERT_EQ (list.size(), gj::kNumParams);

    for (const auto& c : kParameterCases)
    {
        SCOPED_TRACE (c.id);
        auto* parameter = dynamic_cast<juce::AudioParameterFloat*> (list[c.index]);
        ASSERT_NE (parameter, nullptr);
        // The host's list and `params` must hold the same object at the same index; the other
        // tests rely on this when they reach a parameter through `params`.
        EXPECT_EQ (parameter, reactor.params[static_cast<size_t> (c.index)]);
        EXPECT_EQ (parameter->getParameterIndex(), c.index);
        EXPECT_EQ (parameter->getParameterID(), c.id);
        EXPECT_EQ (parameter->getVersionHint(), 1);
        // The names hold raw UTF-8 bytes for the Swedish letters, so they are decoded explicitly;
        // juce::String's plain constructor expects ASCII.
        EXPECT_EQ (parameter->getName (100), juce::String::fromUTF8 (c.hostName));
        EXPECT_EQ (parameter->range.start, c.start);
        EXPECT_EQ (parameter->range.end, 1.0f);
        // No interval and a skew of 1 make the mapping to 0..1 continuous and linear: a cell at
        // 0.22 in -1..1 is 0.61 to the host.
        EXPECT_EQ (parameter->range.interval, 0.0f);
        EXPECT_EQ (parameter->range.skew, 1.0f);
        EXPECT_EQ (parameter->get(), c.defaultValue);
        // The host's default is on the 0..1 scale, so it is converted back first, and the float
        // rounding of that trip calls for a tolerant comparison. The cast to the base class is
        // needed because AudioParameterFloat makes this override private.
        EXPECT_FLOAT_EQ (parameter->convertFrom0to1 (static_cast<juce::AudioProcessorParameter*> (parameter)->getDefaultValue()), c.defaultValue);
        EXPECT_TRUE (parameter->isAutomatable());
        EXPECT_FALSE (parameter->isMetaParameter());
        EXPECT_TRUE (parameter->getLabel().isEmpty());
    }

    // Every matrix cell outside the seven connected ones starts at zero.
    int connected = 0;
    // The table above already names seven cells with a default other than zero (33, 47, 60, 67,
    // 74, 84 and 94), so a count of exactly seven leaves zero for the rest.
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
    // Matrix cells start at 32 and run in groups of eight, one group per source. Index 46 is 14
    // past the start, which gives source 1 (LFO B) and target 6 (RET, or FB in English).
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
    // A knob's range ends at 0 where a matrix cell's goes on to -1, so a small negative write is
    // already outside it.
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

namespace
{
// What the host shows for parameter `index` at real value v, and what it reads back from a text.
juce::String hostText (Reactor& reactor, int index, float v)
{
    // `getText` takes a 0..1 value, hence the conversion first. It is private in
    // AudioParameterFloat and is reached through the base class, as is `getValueForText` below.
    auto* parameter = reactor.params[static_cast<size_t> (index)];
    return static_cast<juce::AudioProcessorParameter*> (parameter)->getText (parameter->convertTo0to1 (v), 64);
}

float hostValue (Reactor& reactor, int index, const juce::String& text)
{
    auto* parameter = reactor.params[static_cast<size_t> (index)];
    return parameter->convertFrom0to1 (static_cast<juce::AudioProcessorParameter*> (parameter)->getValueForText (text));
}
} // namespace

// Both directions have their own expected value because the text is rounded. Stepped parameters
// round ties up: an interval of 17/32 is 25.5 of 48 steps, becomes step 26, shows as 26 - 24 = 2
// st and reads back as 26/48.
TEST (ParameterTexts, HostShowsTheFaceplateTextAndReadsItBack)
{
    // value -> text, and text -> back (the value that text stands for: the bottom of LFO A shows
    // as 0.03 Hz, which is 0.025 Hz x 2^(10 x 0.0263)).
    const struct
    {
        int index;
        float value;
        const char* text;
        double back;
    } cases[] = {
        // clang-format off
        { gj::kInterval, 0.0f, "-24 st", 0.0 },
        { gj::kInterval, 1.0f, "24 st", 1.0 },
        { gj::kInterval, 1.0f / 32.0f, "-22 st", 2.0 / 48.0 },                            // 48 v is exactly 1.5: up, as the engine plays it
        { gj::kInterval, std::nextafter (1.0f / 32.0f, 0.0f), "-23 st", 1.0 / 48.0 },     // just under the tie
        { gj::kInterval, 17.0f / 32.0f, "2 st", 26.0 / 48.0 },                            // 25.5
        { gj::kFine, 0.0f, "-40 ct", 0.0 },
        { gj::kFine, 1.0f, "40 ct", 1.0 },
        { gj::kCutoff, 0.0f, "32 Hz", 0.0 },
        { gj::kCutoff, 1.0f, "20171 Hz", 1.0 },
        { gj::kCutoff, 0.39f, "395 Hz", std::log2 (395.0 / 32.0) / 9.3 },
        { gj::kLfoA, 0.0f, "0.03 Hz", std::log2 (0.03 / 0.025) / 10.0 },
        { gj::kLfoA, 1.0f, "25.60 Hz", 1.0 },
        { gj::kLfoB, 0.0f, "0.062x", 0.0 },
        { gj::kLfoB, 1.0f, "16.000x", 1.0 },
        { gj::kLfoB, 0.0625f, "0.125x", 0.125 },                                          // 8 v is exactly 0.5: up
        { gj::kLfoB, std::nextafter (0.0625f, 0.0f), "0.062x", 0.0 },
        { gj::kLfoB, 0.5625f, "2.000x", 0.625 },                                          // 4.5
        { gj::kEchoTime, 0.0f, "35 ms", 0.0 },
        { gj::kEchoTime, 1.0f, "945 ms", 1.0 },
        { gj::kShapeA, 0.0f, "0%", 0.0 },
        { gj::kLevel, 1.0f, "100%", 1.0 },
        { gj::kMatrix, -1.0f, "-100%", -1.0 },
        { gj::kNumParams - 1, 1.0f, "100%", 1.0 },
        { gj::matrixIndex (gj::kSourceEnv, gj::kTargetCut), -0.56f, "-56%", -0.56 },
    };
    // clang-format on
    Reactor reactor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.index) + " " + c.text);
        EXPECT_EQ (hostText (reactor, c.index, c.value), c.text);
        // The expected values are computed in double while the parameter works in float, so they
        // agree only to within a small tolerance.
        EXPECT_NEAR (hostValue (reactor, c.index, c.text), c.back, 1.0e-6);
    }
}

// Expected values invert the display formulas: 500 ms is (500 - 35) / 910, and 2x is (log2 2 + 4)
// / 8 = 0.625. Zero or negative input on a logarithmic scale has no logarithm and must land on the
// bottom end. Text without a number reads as 0, which for a matrix cell is the middle of the
// range.
TEST (ParameterTexts, TypedTextsReadWithOrWithoutTheUnitAndHeldToTheRange)
{
    const struct
    {
        int index;
        const char* text;
        double value;
    } cases[] = {
        // clang-format off
        { gj::kCutoff, "395", std::log2 (395.0 / 32.0) / 9.3 },
        { gj::kCutoff, " 395hz ", std::log2 (395.0 / 32.0) / 9.3 },
        { gj::kCutoff, "5 Hz", 0.0 },
        { gj::kCutoff, "-10", 0.0 },
        { gj::kCutoff, "99999 Hz", 1.0 },
        { gj::kInterval, "7", 31.0 / 48.0 },
        { gj::kInterval, "7.4 st", 31.0 / 48.0 },   // the step the engine plays
        { gj::kInterval, "-22.5 st", 2.0 / 48.0 },  // a typed tie goes up, as the knob's does
        { gj::kInterval, "30 st", 1.0 },
        { gj::kFine, "-12 ct", 0.35 },
        { gj::kLfoA, "1 Hz", std::log2 (40.0) / 10.0 },
        { gj::kLfoB, "2", 0.625 },
        { gj::kLfoB, "0x", 0.0 },
        { gj::kLfoB, "100x", 1.0 },
        { gj::kEchoTime, "500", 465.0 / 910.0 },
        { gj::kEchoTime, "2000 ms", 1.0 },
        { gj::kSustain, "45", 0.45 },
        { gj::kSustain, "150%", 1.0 },
        { gj::kSustain, "-3%", 0.0 },
        { gj::kMatrix, "+56%", 0.56 },
        { gj::kMatrix, "-56 %", -0.56 },
        { gj::kMatrix, "-300", -1.0 },
        { gj::kMatrix, "what", 0.0 },
        { gj::kMatrix, "", 0.0 },
    };
    // clang-format on
    Reactor reactor;
    for (const auto& c : cases)
        EXPECT_NEAR (hostValue (reactor, c.index, c.text), c.value, 1.0e-6) << c.index << " '" << c.text << "'";
}

// Any value's text, typed back in, reads as a value with the same text, for all 96 parameters.
TEST (ParameterTexts, EveryTextReadsBackToAValueShowingTheSameText)
{
    Reactor reactor;
    for (int i = 0; i < gj::kNumParams; ++i)
        for (int step = 0; step <= 200; ++step)
        {
            // 201 evenly spaced values from the bottom of the range to 1, so a matrix cell moves
            // by 0.01 a step and a knob by 0.005.
            const float v = gj::rangeStart (i) + (1.0f - gj::rangeStart (i)) * static_cast<float> (step) / 200.0f;
            const auto text = hostText (reactor, i, v);
            // The host's text has been through the 0..1 conversion and `valueText` gets the value
            // directly, so this also shows that the conversion does not change what is displayed.
            ASSERT_EQ (text, valueText (i, v)) << i << " at " << v;
            // Texts are compared, not values, since rounding loses digits: a cutoff of 0.39 shows
            // as 395 Hz, which reads back slightly below 0.39 but shows as 395 Hz again.
            ASSERT_EQ (hostText (reactor, i, hostValue (reactor, i, text)), text) << i << " at " << v;
        }
}
