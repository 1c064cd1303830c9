#include "tests/windows/access_violation_watch.h"

#include <atomic>

#include <windows.h>

namespace testhost {
namespace {
std::atomic<long> accessViolations{0};

LONG CALLBACK countAccessViolation(EXCEPTION_POINTERS* exception)
{
    if (exception->ExceptionRecord->ExceptionCode == EXCEPTION_ACCESS_VIOLATION)
        accessViolations.fetch_add(1);
    return EXCEPTION_CONTINUE_SEARCH;
}
}

AccessViolationWatch::AccessViolationWatch()
    : handler_(AddVectoredExceptionHandler(1, countAccessViolation)), before_(accessViolations.load())
{
}

AccessViolationWatch::~AccessViolationWatch() { RemoveVectoredExceptionHandler(handler_); }

long AccessViolationWatch::seen() const { return accessViolations.load() - before_; }

}  // namespace testhost
