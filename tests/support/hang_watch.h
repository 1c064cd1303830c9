// A watch over a stretch of a test program that must end in time: one that hangs (in an
// export, in a worker, in the loader behind a held lock) would otherwise hold the program
// until its outer time-out, with no word on what hung. The native tests and the Windows
// ones alike.
#pragma once

#include <cstdint>
#include <string>

namespace testsupport {

// Armed for `limitMs` from its construction to its destruction: if that passes first, the
// program prints "HANG: " and the watch's account on the standard error and ends at once
// with exit code 3. One watching thread serves every watch of the program, started with
// the first: a thread per watch would cost each of thousands of cycles a thread's start and
// end, which Wine makes dear.
class HangWatch {
public:
    HangWatch(std::string account, unsigned limitMs);
    ~HangWatch();
    HangWatch(const HangWatch&) = delete;
    HangWatch& operator=(const HangWatch&) = delete;

    // What the message says from now on, should the time run out: the case under way, say.
    void retell(std::string account);

private:
    std::uint64_t ticket_;
};

// Ends the program at once with `code`, running nothing of its own or of a library's on the
// way out: what hung may hold any lock. (One file for each platform.)
void endProgramAtOnce(int code);

}  // namespace testsupport
