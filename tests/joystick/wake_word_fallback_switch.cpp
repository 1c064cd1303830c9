// With JOY_TEST_WAKE_WORD_FALLBACK set, the program's poll threads sleep on the event that
// stands in for a wait on an address before Windows 8, so that path runs under Wine too.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/wake_word.h"

namespace {
class WakeWordFallbackSwitch : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (std::getenv("JOY_TEST_WAKE_WORD_FALLBACK") != nullptr)
            useWakeWordFallbackForTests();
    }
};

[[maybe_unused]] const ::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new WakeWordFallbackSwitch);
}  // namespace
