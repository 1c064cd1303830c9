#include "joystick/plugin_instance.h"

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "commands/command_context.h"
#include "commands/framework_services.h"
#include "joystick/info_report.h"
#include "joystick/joystick_result_codes.h"
#include "joystick/poll_timer.h"
#include "joystick/rumble_request.h"
#include "platform/process_exit.h"

namespace {
// How long destruction waits for the poll's threads to leave (at most the joystick read one
// may be inside: the driver's re-enumeration takes about 125 ms under Wine). A tick under
// way is waited for without a bound: see the destructor. See docs/lifetime.md.
constexpr unsigned kReaderLeaveLimitMs = 400;

std::atomic<PluginInstance*> active{nullptr};
// Ticks under way. With the instance pointer this forms a handshake: a tick announces
// itself before it reads the pointer, and destruction clears the pointer before it waits
// for the count to drain, so a tick either sees null or is waited for.
std::atomic<int> ticksRunning{0};
std::atomic<void (*)()> tickHoldHook{nullptr};

// A poll timer on a window is (window, this module's event id) whoever asks for it, so an instance
// replaced under a still-running handler and its successor share one timer when both ask on
// the same window. The instance last granted it owns it and only the owner cancels it: a
// replaced instance then neither stops its successor's poll nor leaves its own timer ticking
// after the unload (a timer that outlives the DLL faults on every tick). Timers without a
// window have identifiers of their own and are always cancelled by whoever asked.
// Atomics rather than a lock: each instance's control_ serialises its own timer, and two
// instances can only disagree when a replaced one goes at the very moment its successor
// starts.
std::atomic<const PluginInstance*> windowTimerOwner{nullptr};
std::atomic<WindowHandle> windowTimerWindow{0};

BString textParameter(CommandContext& context, const char16_t* name)
{
    const char16_t* text = context.getParameter(name);
    return BString(text != nullptr ? text : u"");
}

long numberParameter(CommandContext& context, const char16_t* name) { return parseLong(textParameter(context, name)); }
}

PluginInstance* activeInstance() { return active.load(); }

void setTickTestHook(void (*foundInstance)()) { tickHoldHook.store(foundInstance); }

void pollActiveInstance()
{
    ticksRunning.fetch_add(1);
    // A tick can reach an instance whose poll is not running: one already dispatched when
    // stop ran, or the timer of a replaced instance ticking for its unstarted successor.
    // Such a tick must not report anything.
    PluginInstance* instance = active.load();
    if (void (*hook)() = tickHoldHook.load())
        hook();
    if (instance != nullptr)
        instance->requestPassIfRunning();
    ticksRunning.fetch_sub(1);
}

PluginInstance::PluginInstance(JoystickDevice& device, PollTimer& timer, PollClock& clock)
    : device_(device),
      timer_(timer),
      deviceCount_(device.deviceCount()),
      motors_(device),
      reader_(device, deviceCount_, *this, clock)
{
    active.store(this);
}

PluginInstance::~PluginInstance()
{
    // An instance replaced under a still-running handler goes after its successor was made:
    // the pointer is the successor's then, but the timer is still this instance's unless
    // the successor has been granted it since (see windowTimerOwner).
    PluginInstance* self = this;
    active.compare_exchange_strong(self, nullptr);
    // At process exit every other thread is gone, perhaps in the middle of a tick or a pass
    // that will never finish, holding control_: there is nothing to wait for or to lock.
    if (processIsExiting()) {
        reader_.detach();
        stopTimerLocked();
        return;
    }
    // A tick needs nothing but a processor to finish: it takes no lock and never waits. So it
    // is waited for however late it runs (a window thread stalled in a page fault, say):
    // after a bound, what it uses would be freed under it.
    while (ticksRunning.load() != 0)
        std::this_thread::yield();
    // No tick reaches the reader any more; after this no pass decides on this instance.
    reader_.detach();
    // A thread that overruns this (starved, or inside the driver) keeps the library loaded
    // until it leaves: an unload after this returns is deferred to then (poll_reader.h).
    if (!reader_.waitUntilThreadsLeft(kReaderLeaveLimitMs))
        reader_.keepLibraryForThreadsStillRunning();
    // No request holds the instance any more and no pass decides on it now, so control_ is
    // free; the timer goes either way.
    const bool held = control_.try_lock();
    stopTimerLocked();
    if (held)
        control_.unlock();
}

void PluginInstance::retire()
{
    {
        MutexLock hold(control_);
        retired_ = true;
        stopTimerLocked();
        reader_.stop();
    }
    {
        MutexLock hold(lock_);
        targets_ = NotificationTargets();
    }
    // No pass decides on it from now on; one under way finished before control_ was ours.
    PluginInstance* self = this;
    active.compare_exchange_strong(self, nullptr);
    motors_.retire();
}

std::uint32_t PluginInstance::armTimerLocked()
{
    // A timer without a window would be a thread timer of the command's worker, which has no
    // message loop: it would never tick while the poll claimed to run.
    const WindowHandle window = pluginWindow();
    if (window == 0)
        return 0;
    const std::uint32_t granted = timer_.request(window, period_.load());
    if (granted == 0)
        return 0;
    timerWindow_.store(window);
    armedTimer_.store(granted);
    windowTimerWindow.store(window);
    windowTimerOwner.store(this);
    return granted;
}

void PluginInstance::disarmTimerLocked()
{
    const std::uint32_t armed = armedTimer_.exchange(0);
    if (armed == 0)
        return;
    const WindowHandle window = timerWindow_.load();
    const PluginInstance* owner = windowTimerOwner.load();
    if (owner != nullptr && owner != this && windowTimerWindow.load() == window)
        return;  // a successor was granted this window's timer since: its poll, not ours
    const PluginInstance* self = this;
    windowTimerOwner.compare_exchange_strong(self, nullptr);
    // A window the host has destroyed took its timer with it; cancelling it then fails,
    // harmlessly.
    timer_.cancel(window, armed);
}

void PluginInstance::stopTimerLocked()
{
    timerId_.store(0);
    disarmTimerLocked();
}

void PluginInstance::followHostWindow()
{
    MutexLock hold(control_);
    if (retired_ || timerId_.load() == 0)
        return;
    if (armedTimer_.load() != 0 && timerWindow_.load() == pluginWindow())
        return;  // the same window again: its timer runs on
    disarmTimerLocked();
    // No window, or one the platform refuses: paused until the host gives one.
    armTimerLocked();
}

std::int32_t PluginInstance::getInfo(CommandContext& context)
{
    // A running poll keeps the pairs pass by pass; a stopped one keeps nothing.
    const BString report = buildInfoReport(device_, deviceCount_, timerId_.load() == 0);
    context.setResult(u"result", report.Wide());
    return 0;
}

std::int32_t PluginInstance::setPeriod(CommandContext& context)
{
    const long milliseconds = numberParameter(context, u"milliseconds");
    MutexLock hold(control_);
    period_.store(milliseconds < 1 ? kDefaultPollPeriodMs : static_cast<std::int32_t>(milliseconds));
    if (timerId_.load() == 0)
        return 0;
    const bool paused = armedTimer_.load() == 0;
    disarmTimerLocked();
    // A paused poll takes the period with it to the next window the host gives.
    if (paused || armTimerLocked() != 0)
        return 0;
    stopTimerLocked();
    reader_.stop();
    return 0;
}

std::int32_t PluginInstance::setThreshold(CommandContext& context)
{
    const long threshold = numberParameter(context, u"threshold");
    threshold_.store(threshold < 1 ? kDefaultMoveThreshold : static_cast<std::int32_t>(threshold));
    return 0;
}

std::int32_t PluginInstance::setNotify(CommandContext& context)
{
    const BString event = textParameter(context, u"event");
    const BString target = textParameter(context, u"result");
    const BString mask = textParameter(context, u"mask");
    const long button = numberParameter(context, u"button");
    MutexLock hold(lock_);
    return targets_.setNotify(event, button, mask, target);
}

std::int32_t PluginInstance::clearNotify(CommandContext& context)
{
    const BString event = textParameter(context, u"event");
    const BString mask = textParameter(context, u"mask");
    const long button = numberParameter(context, u"button");
    MutexLock hold(lock_);
    return targets_.clearNotify(event, button, mask);
}

std::int32_t PluginInstance::start(CommandContext&)
{
    MutexLock hold(control_);
    if (retired_)
        return kStartFailed;
    if (timerId_.load() != 0) {
        // The running poll goes on as it was: only the next movement and hat change are
        // taken over silently, as every start does.
        MutexLock targetsHold(lock_);
        primeNextChanges(memory_);
        return kAlreadyStarted;
    }
    // Without a host window no timer can tick: the poll would claim to run and never read.
    if (pluginWindow() == 0 || !reader_.start())
        return kStartFailed;
    const std::uint32_t timer = armTimerLocked();
    if (timer == 0) {
        reader_.stop();
        return kStartFailed;
    }
    // No pass of the new start decides before this: passes decide under control_.
    {
        MutexLock targetsHold(lock_);
        startPriming(memory_);
    }
    timerId_.store(timer);
    return 0;
}

std::int32_t PluginInstance::stop(CommandContext&)
{
    {
        MutexLock hold(control_);
        stopTimerLocked();
        reader_.stop();
    }
    // Outside the control lock: the passes of another start need not wait for the motors.
    motors_.stopAll();
    return 0;
}

std::int32_t PluginInstance::setRumble(CommandContext& context)
{
    const RumbleRequest request{numberParameter(context, u"id"), numberParameter(context, u"strong"),
                                numberParameter(context, u"weak"), numberParameter(context, u"milliseconds")};
    const std::int32_t refused = checkRumble(request, device_, polledJoysticks(deviceCount_), timerId_.load() == 0);
    if (refused != 0)
        return refused;
    switch (motors_.run(static_cast<int>(request.id), static_cast<std::uint16_t>(request.strong),
                        static_cast<std::uint16_t>(request.weak), static_cast<unsigned>(request.milliseconds))) {
    case RumbleMotors::Outcome::Made: return 0;
    case RumbleMotors::Outcome::Refused: return kNoPairedPad;
    case RumbleMotors::Outcome::NoThread: return kRumbleResourceError;
    }
    return kRumbleResourceError;
}

void PluginInstance::requestPassIfRunning()
{
    if (timerId_.load() != 0)
        reader_.requestPass();
}

void PluginInstance::decidePass(const PassReadings& pass, std::uint64_t start)
{
    MutexLock hold(control_);
    // A pass read before a stop can arrive here after the next start: its readings are
    // older than the state that start primed, and must not be taken over.
    if (timerId_.load() == 0 || retired_ || !reader_.runs(start))
        return;
    std::vector<PollEvent> events;
    std::uint32_t unplugged = 0;
    {
        MutexLock targetsHold(lock_);
        unplugged = decideJoysticks(pass, polledJoysticks(deviceCount_), memory_, targets_, threshold_.load(), events);
    }
    if (unplugged != 0)
        motors_.stopFor(unplugged);
    for (PollEvent& event : events)
        raiseEvent(std::move(event.target), std::move(event.payload), this);
}
