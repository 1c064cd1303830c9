// A bounded send's result read as the system defines it: its own success flag first, the
// last error only after a failure. A failure that leaves the last error at 0 (as a receiving
// thread that exits can) is a failure, not a window that answered 0.
#include <gtest/gtest.h>

#include "platform/window_messages.h"

namespace {

TEST(BoundedSendResult, TheSuccessFlagDecidesAndOnlyATimeOutLeavesTheMessageToTheWindow)
{
    struct Case {
        bool succeeded;
        std::uint32_t lastError;
        BoundedSend expected;
    };
    const Case cases[] = {
        {true, 0, BoundedSend::Delivered},
        {true, kSendTimedOutError, BoundedSend::Delivered},  // a stale error from before
        {false, 0, BoundedSend::Failed},
        {false, kSendTimedOutError, BoundedSend::TimedOut},
        {false, 5, BoundedSend::Failed},     // access denied: the receiving thread went
        {false, 1400, BoundedSend::Failed},  // no such window
    };
    for (const Case& row : cases)
        EXPECT_EQ(boundedSendResult(row.succeeded, row.lastError), row.expected)
            << "succeeded " << row.succeeded << ", last error " << row.lastError;
}

}  // namespace
