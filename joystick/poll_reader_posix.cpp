// Natively the poll has no driver to keep away from a window's thread: each pass reads every
// id on the thread that asks for it and decides at once, as the portable tests expect.
#include "joystick/poll_reader.h"

struct PollReader::Impl {
    JoystickDevice& device;
    const int polled;
    PollPassSink* sink;
    bool running = false;
    std::uint64_t starts = 0;
};

PollReader::PollReader(JoystickDevice& device, int deviceCount, PollPassSink& sink)
    : impl_(new Impl{device, polledJoysticks(deviceCount), &sink})
{
}

PollReader::~PollReader() { detach(); }

bool PollReader::start()
{
    impl_->running = true;
    ++impl_->starts;
    return true;
}

void PollReader::stop() { impl_->running = false; }

void PollReader::requestPass()
{
    Impl& reader = *impl_;
    if (!reader.running || reader.sink == nullptr)
        return;
    reader.sink->decidePass(readJoysticks(reader.device, reader.polled, allJoysticks(reader.polled)), reader.starts);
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
