// Natively the poll has no driver to keep away from a window's thread: each pass reads every
// id on the thread that asks for it and decides at once, as the portable tests expect.
#include "joystick/poll_reader.h"

struct PollReader::Session {
    Session(JoystickDevice& device, int deviceCount, PollPassSink& sink)
        : device(device), polled(polledJoysticks(deviceCount)), sink(&sink)
    {
    }
    JoystickDevice& device;
    const int polled;
    PollPassSink* sink;
    bool running = false;
};

PollReader::PollReader(JoystickDevice& device, int deviceCount, PollPassSink& sink)
    : session_(std::make_shared<Session>(device, deviceCount, sink))
{
}

PollReader::~PollReader() { detach(); }

struct PollReader::ThreadRecord {};

void PollReader::refreshPresence() {}
bool PollReader::startThreads() { return true; }
void PollReader::setRunning(bool running) { session_->running = running; }

void PollReader::requestPass()
{
    Session& session = *session_;
    if (!session.running || session.sink == nullptr)
        return;
    const PassReadings pass = readJoysticks(session.device, session.polled, allJoysticks(session.polled));
    session.sink->decidePass(pass);
}

void PollReader::detach() { session_->sink = nullptr; }

bool PollReader::waitUntilThreadsLeft(unsigned) { return true; }

PollReaderThreads::PollReaderThreads() = default;
PollReaderThreads::~PollReaderThreads() = default;
