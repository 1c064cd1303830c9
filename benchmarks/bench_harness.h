// A tiny benchmark harness for the Windows benchmark programs (Google Benchmark does not
// build for mingw here): named series of samples in microseconds, warm-up rounds, measured
// rounds that run every case once in turn, and a median / p90 report.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// A message-only window of class `className` on the calling thread, handled by `procedure`:
// the host window of a benchmark. No display is needed under Wine, and timers and sent
// messages behave as for any window. Null when the system refused it.
inline HWND createMessageOnlyWindow(const wchar_t* className, WNDPROC procedure)
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = className;
    RegisterClassW(&windowClass);
    return CreateWindowExW(0, className, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// Microseconds since an arbitrary origin. The performance counter ticks at 10 MHz under
// Wine, so one sample resolves to 0.1 us.
inline double nowUs()
{
    static const double ticksPerUs = [] {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        return static_cast<double>(frequency.QuadPart) / 1e6;
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / ticksPerUs;
}

template <typename Work>
double timeUs(Work&& work)
{
    const double start = nowUs();
    work();
    return nowUs() - start;
}

[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "benchmark failed: %s\n", what);
    std::fflush(stderr);
    std::exit(1);
}

struct Summary {
    double median = 0;
    double p90 = 0;
    double worst = 0;
    unsigned count = 0;
};

inline std::vector<double> sortedCopy(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples;
}

// Nearest rank: the smallest of the `sorted` samples with at least `fraction` of them at or
// below it; 0 for no samples.
inline double percentile(const std::vector<double>& sorted, double fraction)
{
    if (sorted.empty())
        return 0;
    const std::size_t rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
    return sorted[std::min(sorted.size(), std::max<std::size_t>(rank, 1)) - 1];
}

// The indices of the `count` largest `samples` (all of them when there are fewer), largest
// first.
inline std::vector<std::size_t> largestFirst(const std::vector<double>& samples, std::size_t count)
{
    std::vector<std::size_t> order(samples.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    count = std::min(count, order.size());
    std::partial_sort(order.begin(), order.begin() + count, order.end(),
                      [&](std::size_t a, std::size_t b) { return samples[a] > samples[b]; });
    order.resize(count);
    return order;
}

// Median (mean of the two middle samples for an even count), the nearest-rank p90 and the
// largest sample.
inline Summary summarize(std::vector<double> samples)
{
    Summary summary;
    summary.count = static_cast<unsigned>(samples.size());
    if (samples.empty())
        return summary;
    samples = sortedCopy(std::move(samples));
    const std::size_t n = samples.size();
    summary.median = n % 2 != 0 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
    summary.p90 = percentile(samples, 0.9);
    summary.worst = samples.back();
    return summary;
}

// The median cost of an empty timed region. Under Wine the performance counter is a call
// into the Unix side, a few tenths of a microsecond, which matters for the smallest figures.
inline double clockOverheadUs()
{
    std::vector<double> samples;
    for (int i = 0; i < 1001; ++i)
        samples.push_back(timeUs([] {}));
    return summarize(samples).median;
}

struct Series {
    std::string name;
    std::vector<double> samples;
    void add(double us) { samples.push_back(us); }
    Summary summary() const { return summarize(samples); }
};

struct Options {
    int warmup = 20;
    int repetitions = 200;
};

// --warmup N and --repetitions N override the program's defaults.
inline Options parseOptions(int argc, char** argv, Options options)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const int value = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--warmup") == 0 && value >= 0)
            options.warmup = value;
        else if (std::strcmp(argv[i], "--repetitions") == 0 && value > 0)
            options.repetitions = value;
        else
            fail("usage: [--warmup N] [--repetitions N]");
    }
    return options;
}

class Bench {
public:
    // The returned reference stays valid for the life of the Bench.
    Series& series(const std::string& name)
    {
        for (Series& existing : series_)
            if (existing.name == name)
                return existing;
        series_.push_back(Series{name, {}});
        return series_.back();
    }

    // One case is one repetition of something; it adds its samples to its series itself,
    // which lets a case time only part of what it does or feed several series.
    void addCase(std::function<void()> sample) { cases_.push_back(std::move(sample)); }

    // Every round runs every case once, in the order added, so that load from other
    // processes on a shared machine falls on a measurement and its floor alike rather
    // than on whichever of them happened to run during a busy spell.
    void run(const Options& options)
    {
        for (int round = 0; round < options.warmup; ++round)
            for (auto& sample : cases_)
                sample();
        for (Series& each : series_)
            each.samples.clear();
        for (int round = 0; round < options.repetitions; ++round)
            for (auto& sample : cases_)
                sample();
    }

    void printHeader(const char* program, const Options& options) const
    {
        std::printf("%s: %d rounds after %d warm-up rounds; microseconds\n", program, options.repetitions,
                    options.warmup);
        std::printf("  (reading the clock twice costs %.2f us, included in every sample)\n", clockOverheadUs());
        std::printf("  %-62s %10s %10s %10s %6s\n", "", "median", "p90", "worst", "n");
    }

    void printRow(const Series& row) const
    {
        const Summary summary = row.summary();
        std::printf("  %-62s %10.1f %10.1f %10.1f %6u\n", row.name.c_str(), summary.median, summary.p90, summary.worst,
                    summary.count);
        std::fflush(stdout);
    }

    void printRatio(const char* label, const Series& measured, const Series& floor) const
    {
        const double over = floor.summary().median;
        std::printf("  ratio %-56s %10.2f\n", label, over > 0 ? measured.summary().median / over : 0.0);
        std::fflush(stdout);
    }

private:
    std::deque<Series> series_;
    std::vector<std::function<void()>> cases_;
};

}  // namespace bench
