#include "platform/core/DecodeBudget.h"

#include <gtest/gtest.h>

namespace {

// A load's share of the machine's threads when several run together.
TEST(DecodeBudget, ThreadShareDividesTheMachinesThreadsAmongTheLoads) {
    struct Case {
        int loads;
        unsigned hardware;
        int share;
    };
    const Case cases[] = {
        {1, 8, 8}, {2, 8, 4}, {3, 8, 2},   // what is left over stays unused
        {16, 8, 1},                         // never less than one
        {0, 8, 8}, {-2, 8, 8},              // no count: a load alone
        {2, 0, 1}, {0, 0, 1},               // a machine that does not say
    };
    for (const Case& c : cases)
        EXPECT_EQ(TDecodeBudget::ThreadShare(c.loads, c.hardware), c.share) << c.loads << " loads, " << c.hardware;
}

}  // namespace
