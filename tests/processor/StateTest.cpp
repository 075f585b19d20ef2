/*
 * Checks how a Reactor writes its state to a block of bytes and what it accepts back. A block
 * holds a version word, a sound index and 96 floats; version 2 adds a language word and a width,
 * which makes 400 bytes against 392. The tests build such blocks with stateBlock or version1,
 * damage them with setWord, load them and compare the public fields or a freshly saved block.
 * Panel values are compared by their bits and matrix depths within kMatrixRounding, so comparisons
 * of values go through expectValues or a tolerance where a depth may be involved.
 */
#include "fuzz/StateCheck.h"
#include "processor/Reactor.h"
#include "processor/Sounds.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
using testing_support::setParameter;

using testing_support::Bytes;
using testing_support::loadState;
using testing_support::saveState;
using testing_support::stateBlock;

// Cuts the block after the last value: 8 bytes of header and 96 values of 4 bytes make 392, so the
// language and width words at 392 and 396 fall away.
Bytes version1 (int sound, const gj::ParamValues& values)
{
    auto bytes = stateBlock (1, sound, values);
    bytes.resize (392);
    return bytes;
}

// Writes the low byte first whatever the machine's own order, so 0x02000000 becomes 00 00 00 02.
// There is no bounds check: offset + 4 must not pass the end of the bytes.
void setWord (Bytes& bytes, size_t offset, std::uint32_t word)
{
    for (size_t k = 0; k < 4; ++k)
        bytes[offset + k] = std::uint8_t (word >> (8 * k));
}

gj::ParamValues values (const Reactor& reactor) { return statecheck::Snapshot::of (reactor).values; }

// Panel values come back bit for bit; matrix depths up to the rounding through 0..1.
void expectValues (const gj::ParamValues& actual, const gj::ParamValues& expected, const char* what)
{
    for (int i = 0; i < gj::kNumParams; ++i)
    {
        // The index alone decides how strict the comparison is: below kMatrix lie the panel
        // values, from there on the matrix depths.
        const auto slot = size_t (i);
        if (i < gj::kMatrix)
            EXPECT_TRUE (statecheck::sameBits (actual[slot], expected[slot])) << what << ", parameter " << i << ": " << actual[slot] << " for " << expected[slot];
        else
            EXPECT_NEAR (actual[slot], expected[slot], statecheck::kMatrixRounding) << what << ", parameter " << i;
    }
}

TEST (State, ANewProcessorSavesTheDefaultBlockInFourHundredLittleEndianBytes)
{
    Reactor reactor;
    juce::MemoryBlock block (1000, true); // whatever was there before is replaced
    reactor.getStateInformation (block);
    // This has to stop the test on failure, because the next lines read 400 bytes through a raw
    // pointer.
    ASSERT_EQ (block.getSize(), size_t (400));

    const auto* bytes = static_cast<const std::uint8_t*> (block.getData());
    const Bytes saved (bytes, bytes + 400);
    EXPECT_EQ (saved, stateBlock (2, 0, gj::defaults(), 0, 1060));

    // Both ends are also spelled out byte by byte, so that the layout does not rest on stateBlock
    // alone. The last word, 0x24 0x04, is 0x0424 = 1060, the width of a new instance.
    const Bytes head (saved.begin(), saved.begin() + 8);
    const Bytes tail (saved.end() - 8, saved.end());
    EXPECT_EQ (head, (Bytes { 0x02, 0, 0, 0, 0, 0, 0, 0 }));
    EXPECT_EQ (tail, (Bytes { 0, 0, 0, 0, 0x24, 0x04, 0, 0 }));
    EXPECT_EQ (statecheck::wordFloat (saved.data(), 8 + 4 * gj::kCutoff), 0.39f);
    EXPECT_EQ (statecheck::wordFloat (saved.data(), 8 + 4 * 60), 0.63f);
}

TEST (State, SavingAndLoadingIntoASecondInstanceReproducesTheWholeInstance)
{
    // The sound is loaded before the edits, since loading one sets the parameters and would
    // overwrite them. Language and width are moved off their defaults too, so a field lost on the
    // way shows up in the second instance.
    Reactor first;
    first.loadSound (11);
    setParameter (first, gj::kCutoff, 0.123f);
    setParameter (first, gj::matrixIndex (gj::kSourceHold, gj::kTargetRes), -0.37f);
    setParameter (first, gj::matrixIndex (gj::kSourceY, gj::kTargetPan), 0.999f);
    first.english.store (true);
    first.editorWidth.store (1432);

    Reactor second;
    loadState (second, saveState (first));

    EXPECT_EQ (second.currentSound.load(), 11);
    EXPECT_TRUE (second.english.load());
    EXPECT_EQ (second.editorWidth.load(), 1432);
    expectValues (values (second), values (first), "second instance");
}

TEST (State, BlocksOfTheWrongSizeOrVersionChangeNothing)
{
    struct Case
    {
        const char* what;
        int version;
        int size;
    };
    const Case cases[] = {
        { "400 bytes of version 1", 1, 400 },
        { "392 bytes of version 2", 2, 392 },
        { "401 bytes, a valid block first", 2, 401 },
        { "399 bytes", 2, 399 },
        { "391 bytes of version 1", 1, 391 },
        { "393 bytes of version 1", 1, 393 },
        { "version 3", 3, 400 },
        { "version 0", 0, 400 },
        { "version -2", -2, 400 },
        { "version 2 in big-endian order", 0x02000000, 400 },
        { "version 1 in big-endian order", 0x01000000, 392 },
        { "empty", 2, 0 },
        { "only the version", 2, 4 },
    };

    // The block would change every part of the instance if it loaded.
    auto full = stateBlock (2, 9, gj::sound (12), 0, 900);
    // One byte more than a valid block, so the 401-byte case has real memory behind it and the
    // shorter cases read a prefix of the same data.
    full.resize (401, 0x5a);

    for (const auto& c : cases)
    {
        // A new instance for each case, with sound, language and width different both from the
        // defaults and from the block's 9, 0 and 900. A partial load or a fall back to defaults
        // would therefore change the saved bytes.
        Reactor reactor;
        reactor.loadSound (3);
        reactor.english.store (true);
        reactor.editorWidth.store (1234);
        const auto before = saveState (reactor);

        auto bytes = full;
        // Only the version word differs between the cases; a negative one is stored as its two's
        // complement, so -2 becomes 0xfffffffe.
        setWord (bytes, 0, std::uint32_t (c.version));
        reactor.setStateInformation (bytes.data(), c.size);
        EXPECT_EQ (saveState (reactor), before) << c.what;
    }

    // A null pointer, and a negative size with real bytes behind it.
    Reactor reactor;
    const auto before = saveState (reactor);
    reactor.setStateInformation (nullptr, 400);
    reactor.setStateInformation (nullptr, 392);
    // Taken without its sign, -400 would be a valid size, and INT_MIN has no positive counterpart
    // in an int, so a check that negates the size first would fail on it.
    reactor.setStateInformation (full.data(), -400);
    reactor.setStateInformation (full.data(), INT_MIN);
    EXPECT_EQ (saveState (reactor), before);

    // The same bytes at the right size do load, so the cases above fail for their size or version.
    reactor.setStateInformation (full.data(), 400);
    EXPECT_EQ (reactor.currentSound.load(), 9);
    EXPECT_EQ (reactor.editorWidth.load(), 900);
}

// The upper limit depends on the version: a stored 12 becomes 7 in a version 1 block, while
// version 2 allows up to 15.
TEST (State, TheSoundIndexIsClampedToTheBlocksOwnVersion)
{
    struct Case
    {
        int version, stored, expected;
    };
    // clang-format off
    const Case cases[] = {
        { 2, -3, 0 }, { 2, 99, 15 }, { 2, 15, 15 }, { 2, 8, 8 }, { 2, INT_MIN, 0 }, { 2, INT_MAX, 15 },
        { 1, 12, 7 }, { 1, 7, 7 }, { 1, -3, 0 }, { 1, 3, 3 },
    };
    // clang-format on
    for (const auto& c : cases)
    {
        Reactor reactor;
        // No case expects 5, so an index that the load left alone cannot pass.
        reactor.currentSound.store (5);
        loadState (reactor, c.version == 1 ? version1 (c.stored, gj::defaults()) : stateBlock (2, c.stored, gj::defaults()));
        EXPECT_EQ (reactor.currentSound.load(), c.expected) << "version " << c.version << ", stored " << c.stored;
    }
}

// A language word other than 0 counts as true, -1 and INT_MIN included, and the width is held
// within 795 to 2120.
TEST (State, WidthAndLanguageAreClampedAndComeFromVersionTwoOnly)
{
    struct Case
    {
        int english, width;
        bool expectedEnglish;
        int expectedWidth;
    };
    // clang-format off
    const Case cases[] = {
        { 0, 100, false, 795 }, { 7, 5000, true, 2120 }, { 1, 1500, true, 1500 }, { -1, 795, true, 795 },
        { 0, 2120, false, 2120 }, { 0, -1, false, 795 }, { INT_MIN, INT_MAX, true, 2120 },
    };
    // clang-format on
    for (const auto& c : cases)
    {
        Reactor reactor;
        // Starts from the opposite language, so the check passes only if the load really sets it.
        reactor.english.store (! c.expectedEnglish);
        loadState (reactor, stateBlock (2, 0, gj::defaults(), c.english, c.width));
        EXPECT_EQ (reactor.english.load(), c.expectedEnglish) << "language field " << c.english;
        EXPECT_EQ (reactor.editorWidth.load(), c.expectedWidth) << "width field " << c.width;
    }

    // Version 1 has neither: both stay as they were while sound and values load.
    Reactor reactor;
    // Neither value is the default (false and 1060), so a version 1 load that reset them would be
    // noticed.
    reactor.english.store (true);
    reactor.editorWidth.store (1500);
    loadState (reactor, version1 (4, gj::sound (6)));
    EXPECT_TRUE (reactor.english.load());
    EXPECT_EQ (reactor.editorWidth.load(), 1500);
    EXPECT_EQ (reactor.currentSound.load(), 4);
    expectValues (values (reactor), gj::sound (6), "version 1 block");
}

// Panel values are limited to 0..1 and matrix depths to -1..1: a stored -0.5 ends at 0 for
// kShapeA, while a depth of -3 ends at -1.
TEST (State, ValuesOutsideTheirRangeLandOnTheNearerEnd)
{
    struct Case
    {
        int index;
        float stored, expected;
    };
    const Case cases[] = {
        { gj::matrixIndex (gj::kSourceEnv, gj::kTargetCut), -3.0f, -1.0f },
        { gj::kCutoff, 2.0f, 1.0f },
        { gj::kShapeA, -0.5f, 0.0f },
        { gj::matrixIndex (gj::kSourceX, gj::kTargetPitch), 1e30f, 1.0f },
        { gj::kLevel, -std::numeric_limits<float>::max(), 0.0f },
        { gj::kY, std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::denorm_min() },
        { gj::matrixIndex (gj::kSourceMod, gj::kTargetFm), -1.0f, -1.0f },
        { gj::matrixIndex (gj::kSourceVel, gj::kTargetFold), 0.5f, 0.5f },
    };
    // All cases travel in one block, so each index may appear only once in the table; a second
    // entry would overwrite the first one's stored value.
    auto block = gj::sound (1);
    for (const auto& c : cases)
        block[size_t (c.index)] = c.stored;

    Reactor reactor;
    loadState (reactor, stateBlock (2, 1, block));
    for (const auto& c : cases)
        EXPECT_NEAR (reactor.params[size_t (c.index)]->get(), c.expected, statecheck::kMatrixRounding) << "parameter " << c.index << " stored as " << c.stored;
}

TEST (State, ANonFiniteValueKeepsOnlyThatParameter)
{
    struct Case
    {
        int index;
        std::uint32_t bits;
    };
    // clang-format off
    const Case cases[] = {
        { gj::kCutoff, 0x7fc00000u },                                  // quiet NaN
        { gj::kShapeA, 0x7f800000u },                                  // +infinity
        { gj::matrixIndex (gj::kSourceLfoB, gj::kTargetPitch), 0xff800000u }, // -infinity
        { gj::kNumParams - 1, 0x7f800001u },                           // signalling NaN
        { gj::kY, 0xffffffffu },                                       // negative NaN, all bits set
    };
    // clang-format on
    for (const auto& c : cases)
    {
        Reactor reactor;
        // Gives every parameter a known value first, so one that was skipped can be told from one
        // that was loaded.
        for (int i = 0; i < gj::kNumParams; ++i)
            setParameter (reactor, i, 0.123f);

        auto bytes = stateBlock (2, 10, gj::sound (10));
        // The pattern goes in as an integer, since passing a signalling NaN through a float may
        // turn it into a quiet one. For the last parameter the offset is 8 + 4 * 95 = 388, the
        // word just before the language.
        setWord (bytes, size_t (8 + 4 * c.index), c.bits);
        loadState (reactor, bytes);

        auto expected = gj::sound (10);
        // The skipped parameter is taken as it is and checked against 0.123 separately, because a
        // matrix depth need not come back as exactly 0.123 and expectValues is given sound 10's
        // numbers for the rest.
        expected[size_t (c.index)] = values (reactor)[size_t (c.index)];
        EXPECT_NEAR (expected[size_t (c.index)], 0.123f, statecheck::kMatrixRounding) << "parameter " << c.index << " was overwritten";
        expectValues (values (reactor), expected, "the other 95");
        EXPECT_EQ (reactor.currentSound.load(), 10);
    }
}

// Loading a state must not load the sound it names: the edited 0.05 stays in the parameter, while
// soundValue already answers with sound 9's own value, the one a reset goes back to.
TEST (State, ARestoredSoundIndexIsOnlyRecordedAndTheResetFollowsIt)
{
    Reactor reactor;
    auto edited = gj::sound (9);
    edited[gj::kShapeB] = 0.05f;
    loadState (reactor, stateBlock (2, 9, edited));

    EXPECT_EQ (reactor.currentSound.load(), 9);
    EXPECT_EQ (reactor.params[gj::kShapeB]->get(), 0.05f);
    EXPECT_EQ (reactor.soundValue (gj::kShapeB), gj::sound (9)[gj::kShapeB]);
}

// Random bytes, biased toward the two block sizes and their version fields, so that most inputs
// reach the value loop as well as the size and version checks. Fixed seed: the same inputs on
// every run. The fuzz target explores the same check without bounds.
TEST (State, RandomBytesEitherLoadOrChangeNothing)
{
    std::mt19937 random (20261221u);
    // Gives 0 to n - 1, so n must be positive. The modulo keeps the inputs the same with every
    // standard library, which uniform_int_distribution does not promise.
    const auto below = [&] (int n) { return int (random() % std::uint32_t (n)); };
    const int sizes[] = { 392, 400, 392, 400, 0, 4, 391, 393, 399, 401, 800 };
    // Besides NaNs and infinities, these are the floats just beyond 1 and -1, the smallest
    // denormal, negative zero and the largest finite value.
    const std::uint32_t specials[] = { 0x7fc00000u, 0x7f800000u, 0xff800000u, 0x7f800001u, 0x3f800001u, 0xbf800001u, 0x00000001u, 0x80000000u, 0x7f7fffffu };

    // One instance serves all rounds, so each input meets whatever the previous one left.
    Reactor reactor;
    int loaded = 0;
    for (int round = 0; round < 3000; ++round)
    {
        const int size = below (4) == 0 ? below (1024) : sizes[below (int (std::size (sizes)))];
        // The four spare bytes keep data() usable when the size is 0; the size passed on leaves
        // them out.
        Bytes bytes (size_t (size) + 4);
        for (auto& byte : bytes)
            byte = std::uint8_t (random());

        if (size >= 8 && below (4) != 0)
        {
            // Sizes other than 392 get version 2, so 399 or 401 bytes carry a valid version and
            // can only be refused for their size.
            setWord (bytes, 0, size == 392 ? 1u : 2u);
            // Indices run from -10 to 29, past both ends of the range of either version.
            setWord (bytes, 4, std::uint32_t (below (40) - 10));
            // Real-looking values with the odd special pattern among them.
            for (int i = 0; i < gj::kNumParams && 8 + 4 * i + 4 <= size; ++i)
            {
                // Spreads over -1.5 to 1.5, so values fall inside and outside both the panel and
                // the matrix range.
                float value = float (random()) / float (random.max()) * 3.0f - 1.5f;
                std::uint32_t word;
                std::memcpy (&word, &value, sizeof word);
                setWord (bytes, size_t (8 + 4 * i), below (8) == 0 ? specials[below (int (std::size (specials)))] : word);
            }
        }

        const auto version = size >= 4 ? statecheck::wordInt (bytes.data(), 0) : 0;
        // Counts from the input alone, not from what the instance did. About 3/4 * 4/11 * 3/4, a
        // fifth of the rounds, pair a valid size with its version, roughly 614 of 3000 and so
        // above the lower bound of 500.
        loaded += (size == 392 && version == 1) || (size == 400 && version == 2);
        const auto failure = statecheck::applyAndCheck (reactor, bytes.data(), size);
        ASSERT_EQ (failure, "") << "round " << round << ", " << size << " bytes";
        // And whatever it left behind saves as a block that loads back.
        const auto saved = saveState (reactor);
        // A save is a full version 2 block even when the last load was version 1 or was refused.
        ASSERT_EQ (saved.size(), size_t (400));
        ASSERT_EQ (statecheck::applyAndCheck (reactor, saved.data(), int (saved.size())), "") << "round " << round << ", saved";
    }
    // Both outcomes are well represented in the 3000 inputs.
    EXPECT_GT (loaded, 500);
    EXPECT_LT (loaded, 2500);
}
} // namespace
