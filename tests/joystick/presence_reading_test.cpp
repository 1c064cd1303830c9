// start's reading of which joysticks answer, as its result reaches the poll's reader.
#include "joystick/presence_reading.h"

#include <gtest/gtest.h>

namespace {

// Whichever comes first decides, the reading's result or the reader giving up on it: a
// result taken is the one offered, and one offered after the reader gave up is refused.
TEST(PresenceHandOverTest, WhicheverComesFirstDecides)
{
    const struct {
        const char* name;
        bool offeredFirst;
        std::optional<std::uint32_t> taken;
        bool offerAccepted;
    } cases[] = {
        {"the result, then the reader", true, 0b101u, true},
        {"the reader gives up, then the result", false, std::nullopt, false},
    };
    for (const auto& c : cases) {
        PresenceHandOver handOver;
        EXPECT_FALSE(handOver.offered()) << c.name;
        bool accepted = false;
        std::optional<std::uint32_t> taken;
        if (c.offeredFirst) {
            accepted = handOver.offer(0b101);
            taken = handOver.takeOrGiveUp();
        } else {
            taken = handOver.takeOrGiveUp();
            accepted = handOver.offer(0b101);
        }
        EXPECT_EQ(taken, c.taken) << c.name;
        EXPECT_EQ(accepted, c.offerAccepted) << c.name;
        EXPECT_EQ(handOver.offered(), c.offerAccepted) << c.name;
    }
}

}  // namespace
