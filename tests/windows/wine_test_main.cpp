// The main of every Windows test program: GoogleTest's, with a watch on the program's whole
// time. ctest ends a program that outlives its time-out without a word on which case was
// running; given JOY_TEST_TIME_LIMIT_S (set a little below that time-out), the program ends
// itself first and names the case, as a HangGuard names its cycle.
#include <cstdlib>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/hang_watch.h"

namespace {

class ProgramTimeWatch : public ::testing::EmptyTestEventListener {
public:
    explicit ProgramTimeWatch(unsigned limitSeconds)
        : limitSeconds_(limitSeconds), watch_(account("no case (none had started)"), limitSeconds * 1000)
    {
    }

    void OnTestStart(const ::testing::TestInfo& test) override
    {
        watch_.retell(account(std::string(test.test_suite_name()) + "." + test.name()));
    }
    void OnTestEnd(const ::testing::TestInfo& test) override
    {
        watch_.retell(
            account(std::string("no case (the last to end was ") + test.test_suite_name() + "." + test.name() + ")"));
    }

private:
    std::string account(const std::string& running) const
    {
        return running + " was still running when the program's " + std::to_string(limitSeconds_) + " s ran out";
    }

    unsigned limitSeconds_;
    testsupport::HangWatch watch_;
};

unsigned programTimeLimitSeconds()
{
    const char* text = std::getenv("JOY_TEST_TIME_LIMIT_S");
    if (text == nullptr)
        return 0;
    char* end = nullptr;
    const unsigned long seconds = std::strtoul(text, &end, 10);
    return end != text && *end == 0 && seconds > 0 && seconds < 86400 ? static_cast<unsigned>(seconds) : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleMock(&argc, argv);
    const unsigned limit = programTimeLimitSeconds();
    std::unique_ptr<ProgramTimeWatch> watch;
    if (limit != 0) {
        watch = std::make_unique<ProgramTimeWatch>(limit);
        // The listener list does not own it: the watch outlives every case and ends with main.
        ::testing::UnitTest::GetInstance()->listeners().Append(watch.get());
    }
    const int result = RUN_ALL_TESTS();
    if (watch)
        ::testing::UnitTest::GetInstance()->listeners().Release(watch.get());
    return result;
}
