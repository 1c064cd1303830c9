// Natively the poll has no driver to keep away from a window's thread: each pass reads every
// id on the thread that asks for it and decides at once, as the portable tests expect.
#include "joystick/poll_reader.h"

struct PollReader::Impl {
    JoystickDevice& device;
    const int polled;
    PollPassSink* sink;
    PollTimer& clock;
    bool running = false;
    std::uint64_t starts = 0;
    ReadFailures failures;
};

PollReader::PollReader(JoystickDevice& device, int deviceCount, PollPassSink& sink, PollTimer& clock)
    : impl_(new Impl{device, polledJoysticks(deviceCount), &sink, clock, false, 0, ReadFailures()})
{
}

PollReader::~PollReader() { detach(); }

bool PollReader::start()
{
    impl_->running = true;
    ++impl_->starts;
    impl_->failures.clear();
    return true;
}

void PollReader::stop() { impl_->running = false; }

void PollReader::requestPass()
{
    Impl& reader = *impl_;
    if (!reader.running || reader.sink == nullptr)
        return;
    const std::uint32_t all = allJoysticks(reader.polled);
    PassReadings pass = readJoysticks(reader.device, reader.polled, all);
    judgeFailedReads(pass, all, reader.failures, reader.clock.nowMs());
    reader.sink->decidePass(pass, reader.starts);
}

void PollReader::detach()
{
    impl_->running = false;
    impl_->sink = nullptr;
}

bool PollReader::waitUntilThreadsLeft(unsigned) { return true; }

bool PollReader::runs(std::uint64_t start) const { return impl_->running && start == impl_->starts; }

PollReaderThreads::PollReaderThreads() = default;
PollReaderThreads::~PollReaderThreads() = default;
