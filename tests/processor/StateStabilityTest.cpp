#include "TestSupport.h"

using testing_support::loadState;
using testing_support::saveState;

// A host that saves, restores and saves again must get the same bytes, also for the matrix
// depths, whose trip through the host's 0..1 value is not exact.
TEST (StateStability, SaveRestoreSaveGivesTheSameBytes)
{
    Reactor first;
    const auto fresh = saveState (first);

    Reactor second;
    loadState (second, fresh);
    EXPECT_TRUE (saveState (second) == fresh) << "defaults restored into a fresh instance";

    // Edited by a host, restored into an instance that holds other values.
    testing_support::setParameter (first, 40, 0.3f);
    testing_support::setParameter (first, 33, -0.77f);
    const auto edited = saveState (first);
    testing_support::setParameter (second, 40, -0.9f);
    loadState (second, edited);
    EXPECT_TRUE (saveState (second) == edited);
    loadState (second, edited);
    EXPECT_TRUE (saveState (second) == edited);
}
