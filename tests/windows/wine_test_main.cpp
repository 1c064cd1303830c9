// The main of every Windows test program: GoogleTest's, with a watch on the program's whole
// time. ctest ends a program that outlives its time-out without a word on which case was
// running; given JOY_TEST_TIME_LIMIT_S (set a little below that time-out), the program ends
// itself first and names the case, as a HangGuard names its cycle.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/kernel_handle.h"

namespace {

class ProgramTimeWatch : public ::testing::EmptyTestEventListener {
public:
    explicit ProgramTimeWatch(DWORD limitSeconds) : finished_(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
        watcher_ = std::thread([this, limitSeconds] {
            if (WaitForSingleObject(finished_.get(), limitSeconds * 1000) == WAIT_OBJECT_0)
                return;
            std::string running;
            {
                std::lock_guard<std::mutex> hold(mutex_);
                running = running_;
            }
            std::fprintf(stderr, "HANG: %s was still running when the program's %lu s ran out\n", running.c_str(),
                         static_cast<unsigned long>(limitSeconds));
            std::fflush(stderr);
            TerminateProcess(GetCurrentProcess(), 3);
        });
    }
    ~ProgramTimeWatch() override
    {
        SetEvent(finished_.get());
        watcher_.join();
    }

    void OnTestStart(const ::testing::TestInfo& test) override
    {
        std::lock_guard<std::mutex> hold(mutex_);
        running_ = std::string(test.test_suite_name()) + "." + test.name();
    }
    void OnTestEnd(const ::testing::TestInfo& test) override
    {
        std::lock_guard<std::mutex> hold(mutex_);
        running_ = std::string("no case (the last to end was ") + test.test_suite_name() + "." + test.name() + ")";
    }

private:
    KernelHandle finished_;
    std::mutex mutex_;
    std::string running_ = "no case (none had started)";
    std::thread watcher_;
};

DWORD programTimeLimitSeconds()
{
    const char* text = std::getenv("JOY_TEST_TIME_LIMIT_S");
    if (text == nullptr)
        return 0;
    char* end = nullptr;
    const unsigned long seconds = std::strtoul(text, &end, 10);
    return end != text && *end == 0 && seconds > 0 && seconds < 86400 ? static_cast<DWORD>(seconds) : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleMock(&argc, argv);
    const DWORD limit = programTimeLimitSeconds();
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
