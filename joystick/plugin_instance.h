// PluginInstance: the joystick plug-in's state, one per loaded instance: the poll's settings,
// the notification registrations, the poll's memory of every joystick and the rumbles' motors.
// Its members below are the plug-in's commands.
#pragma once

#include <atomic>
#include <cstdint>

#include "joystick/joystick_device.h"
#include "joystick/notification_targets.h"
#include "joystick/poll_clock.h"
#include "joystick/poll_decisions.h"
#include "joystick/poll_reader.h"
#include "joystick/poll_timer.h"
#include "joystick/rumble_motors.h"
#include "platform/mutex.h"
#include "platform/window_handle.h"

class CommandContext;

// What setPeriod and setThreshold fall back to for a missing or nonpositive value, and what
// a new instance starts with; the texts are the same values as the manifest shows them.
inline constexpr std::int32_t kDefaultPollPeriodMs = 50;
inline constexpr char16_t kDefaultPollPeriodText[] = u"50";
inline constexpr std::int32_t kDefaultMoveThreshold = 500;
inline constexpr char16_t kDefaultMoveThresholdText[] = u"500";

namespace detail {
constexpr std::int32_t decimalValue(const char16_t* text)
{
    std::int32_t value = 0;
    for (; *text != 0; ++text)
        value = value * 10 + (*text - u'0');
    return value;
}
}  // namespace detail
static_assert(detail::decimalValue(kDefaultPollPeriodText) == kDefaultPollPeriodMs, "the manifest's default period");
static_assert(detail::decimalValue(kDefaultMoveThresholdText) == kDefaultMoveThreshold,
              "the manifest's default threshold");

class PluginInstance final : private PollPassSink {
public:
    // Reads the number of joystick ids from `device`, which must outlive the instance and
    // its poll's threads; runs its poll on `timer`, and keeps its time by `clock`.
    PluginInstance(JoystickDevice& device, PollTimer& timer, PollClock& clock);
    // Stops the poll's timer, waits out a tick under way on the window's thread and a pass
    // deciding on the reader thread, so that nothing reaches a destroyed instance, and waits
    // (boundedly) for the poll's threads to leave.
    ~PluginInstance();
    // The host has unloaded the instance: its poll stops for good and its notifications are
    // detached; no pass raises anything for it afterwards; its motors stop and their thread
    // ends. Commands still in flight may run afterwards; `start` then fails with 5, and
    // `setRumble` with -6.
    void retire();
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    std::int32_t getInfo(CommandContext& context);
    std::int32_t setPeriod(CommandContext& context);
    std::int32_t setNotify(CommandContext& context);
    std::int32_t clearNotify(CommandContext& context);
    std::int32_t setThreshold(CommandContext& context);
    std::int32_t start(CommandContext& context);
    std::int32_t stop(CommandContext& context);
    std::int32_t setRumble(CommandContext& context);

    // The timer's tick: asks the reader thread for one pass, if the poll is running. Never
    // waits: it runs on the host window's thread.
    void requestPassIfRunning();
    // The host has given another window: a running poll moves its timer there. Without a
    // usable window the poll pauses (it still runs, but nothing ticks) until the host gives
    // one. Called on a host thread.
    void followHostWindow();

private:
    // One pass's decisions, from the reader thread: if the poll still runs the start that
    // read them, the events the readings raise are posted. Holds control_ meanwhile, so that
    // start, stop and setPeriod each happen entirely before or after it (docs/lifetime.md,
    // "Poll control").
    void decidePass(const PassReadings& pass, std::uint64_t start) override;
    // Asks for the timer on the host window (start, setPeriod and a new host window); 0
    // when there is no window or the platform refuses.
    std::uint32_t armTimerLocked() REQUIRES(control_);
    // Cancels the timer asked for last, if there is one; the poll's running state stays.
    void disarmTimerLocked() REQUIRES(control_);
    // The poll stops: the timer goes and the state becomes stopped.
    void stopTimerLocked() REQUIRES(control_);

    JoystickDevice& device_;
    PollTimer& timer_;
    const std::int32_t deviceCount_;
    std::atomic<std::int32_t> period_{kDefaultPollPeriodMs};
    // Nonzero while the poll runs (started and not stopped): what the platform returned for
    // the timer the start was granted. A paused poll keeps it.
    std::atomic<std::uint32_t> timerId_{0};
    // The timer out there, if any: what the platform returned for it (0: none, as while the
    // poll is stopped or paused), and the window it was made on, which is where it must be
    // cancelled even if the host has given another window since.
    std::atomic<std::uint32_t> armedTimer_{0};
    std::atomic<WindowHandle> timerWindow_{0};
    std::atomic<std::int32_t> threshold_{kDefaultMoveThreshold};
    // Serialises the poll's control (start, stop, setPeriod, retire) with each other and
    // with the timer's passes: each checks and changes the timer as one step.
    Mutex control_;
    bool retired_ GUARDED_BY(control_) = false;
    // Guards the targets and combo masks (and the poll's memory while it decides). Held
    // briefly, never across a device read; taken after control_ where both are needed.
    Mutex lock_;
    NotificationTargets targets_ GUARDED_BY(lock_);
    JoystickMemory memory_[kStateSlots] GUARDED_BY(lock_);
    // Before the reader, which a pass stops the motors of unplugged joysticks through.
    RumbleMotors motors_;
    // Last, so that it goes first: it detaches before anything a pass decides with goes.
    PollReader reader_;
};

// The live instance, reached by the timer's callback; null when there is none.
PluginInstance* activeInstance();
// The timer's work: asks the live instance for a pass, if there is one and its poll is
// running (started and not stopped since). Destruction of the instance waits for a tick
// already under way, and no tick reaches an instance being destroyed.
void pollActiveInstance();
// Test seam: runs inside every tick once it has found the live instance, before it asks for
// a pass. Null for none.
void setTickTestHook(void (*foundInstance)());
