#include "TestSupport.h"

namespace
{
juce::MemoryBlock save (Reactor& reactor)
{
    juce::MemoryBlock block;
    reactor.getStateInformation (block);
    return block;
}
} // namespace

// A host that saves, restores and saves again must get the same bytes, also for the matrix
// depths, whose trip through the host's 0..1 value is not exact.
TEST (StateStability, SaveRestoreSaveGivesTheSameBytes)
{
    Reactor first;
    const auto fresh = save (first);

    Reactor second;
    second.setStateInformation (fresh.getData(), static_cast<int> (fresh.getSize()));
    EXPECT_TRUE (save (second) == fresh) << "defaults restored into a fresh instance";

    // Edited by a host, restored into an instance that holds other values.
    testing_support::setParameter (first, 40, 0.3f);
    testing_support::setParameter (first, 33, -0.77f);
    const auto edited = save (first);
    testing_support::setParameter (second, 40, -0.9f);
    second.setStateInformation (edited.getData(), static_cast<int> (edited.getSize()));
    EXPECT_TRUE (save (second) == edited);
    second.setStateInformation (edited.getData(), static_cast<int> (edited.getSize()));
    EXPECT_TRUE (save (second) == edited);
}
