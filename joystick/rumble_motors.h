// RumbleMotors: the motors of one instance's rumbles (setRumble), every change made in turn on
// a motor thread of its own, which the callers hand requests to (rumble_schedule.h). Why, and
// how the thread starts and ends: docs/lifetime.md, "The rumble's motor thread".
#pragma once

#include <cstdint>
#include <memory>

#include "joystick/joystick_device.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"

class LibraryThread;

// How long a caller waits for its change to be made, and a retirement for the thread to
// leave: it needs only the end of a motor call under way.
inline constexpr unsigned kMotorChangeWaitMs = 1000;
inline constexpr unsigned kMotorThreadLeaveLimitMs = 400;

class RumbleMotors {
public:
    // `device` must outlive the motor thread.
    explicit RumbleMotors(JoystickDevice& device);
    // Retires.
    ~RumbleMotors();
    RumbleMotors(const RumbleMotors&) = delete;
    RumbleMotors& operator=(const RumbleMotors&) = delete;

    enum class Outcome {
        Made,      // the device took it (or has yet to, past the wait)
        Refused,   // the device has no motors for the id (its pad has gone)
        NoThread,  // no motor thread could be had, or the motors have retired
    };
    // Runs joystick `id`'s motors at these speeds for `milliseconds` (0 and 0 stop them),
    // replacing what it ran; waits at most kMotorChangeWaitMs until the device has been told.
    // Call from a command's worker.
    Outcome run(int id, std::uint16_t strong, std::uint16_t weak, unsigned milliseconds);
    // Stops every motor that runs and waits, as long, until the device has been told. Call
    // from a command's worker.
    void stopAll();
    // Stops the motors of the ids of `ids` (bit n for id n), without waiting: for the poll,
    // whose unplugged joysticks' motors stop.
    void stopFor(std::uint32_t ids);
    // The instance goes: every motor stops and the thread ends; waits at most
    // kMotorThreadLeaveLimitMs for it to have left, and a thread that has not keeps the
    // library loaded until it leaves (outside the teardown, where nothing can). Nothing runs
    // afterwards (run answers NoThread). Idempotent.
    void retire();

    struct Shared;

private:
    bool ensureThread();

    std::shared_ptr<Shared> shared_;
    Mutex threadLock_;
    std::shared_ptr<LibraryThread> thread_ GUARDED_BY(threadLock_);
    bool retired_ GUARDED_BY(threadLock_) = false;
};

// Every motor thread the library has started, so that its teardown can see them gone: one
// static of the plug-in's module, defined before the instances (docs/lifetime.md, "The
// teardown's order").
class RumbleMotorThreads {
public:
    RumbleMotorThreads();
    // At unload, after every instance has gone: tells each motor thread still running to stop
    // its motors and end, waits, ends it as the last resort (as PollReaderThreads does); then
    // stopPadMotorsLeftRunning, at process exit too.
    ~RumbleMotorThreads();
    RumbleMotorThreads(const RumbleMotorThreads&) = delete;
    RumbleMotorThreads& operator=(const RumbleMotorThreads&) = delete;
};
