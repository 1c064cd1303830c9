#include "joystick/plugin_instance.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "boundary/properties.h"
#include "commands/command_context.h"
#include "joystick/info_report.h"
#include "joystick/poll_pass.h"
#include "joystick/poll_timer.h"

namespace {
constexpr std::int32_t kDefaultPeriod = 50;
constexpr std::int32_t kDefaultThreshold = 500;
constexpr std::int32_t kAlreadyStarted = 4;
constexpr std::int32_t kStartFailed = 5;
// How long destruction waits for a poll pass already running on the window's thread. A
// pass is short; the bound only matters if that thread is stuck behind the loader lock
// of an unload in progress.
constexpr auto kPollDrainLimit = std::chrono::seconds(5);

std::atomic<PluginInstance*> active{nullptr};
// Passes under way. With the instance pointer this forms a handshake: a pass announces
// itself before it reads the pointer, and destruction clears the pointer before it waits
// for the count to drain, so a pass either sees null or is waited for.
std::atomic<int> passesRunning{0};

BString textParameter(CommandContext& context, const char16_t* name)
{
    const char16_t* text = context.getParameter(name);
    return BString(text != nullptr ? text : u"");
}

long numberParameter(CommandContext& context, const char16_t* name)
{
    return parseLong(textParameter(context, name));
}
}

PluginInstance* activeInstance() { return active.load(); }

void pollActiveInstance()
{
    passesRunning.fetch_add(1);
    if (PluginInstance* instance = active.load())
        instance->Poll();
    passesRunning.fetch_sub(1);
}

PluginInstance::PluginInstance(JoystickDevice& device) : device_(device), deviceCount_(device.deviceCount())
{
    active.store(this);
}

PluginInstance::~PluginInstance()
{
    // An instance replaced under a still-running handler goes after its successor took
    // over; the pointer and the window's timer are the successor's by then.
    PluginInstance* self = this;
    if (active.compare_exchange_strong(self, nullptr))
        stopTimer();
    const auto deadline = std::chrono::steady_clock::now() + kPollDrainLimit;
    while (passesRunning.load() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
}

NotificationTargets PluginInstance::targetsSnapshot()
{
    std::lock_guard<TableMutex> hold(lock_);
    return targets_;
}

std::uint32_t PluginInstance::startTimer()
{
    const WindowHandle window = static_cast<WindowHandle>(LookupProperty(BString(u"Plugin_Window"), BString()).status);
    timerWindow_.store(window);
    return requestPollTimer(window, period_.load());
}

void PluginInstance::stopTimer()
{
    const std::uint32_t running = timerId_.exchange(0);
    if (running != 0)
        cancelPollTimer(timerWindow_.load(), running);
}

std::int32_t PluginInstance::getInfo(CommandContext& context)
{
    const BString report = buildInfoReport(device_, deviceCount_);
    context.setResult(u"result", report.Wide());
    return 0;
}

std::int32_t PluginInstance::setPeriod(CommandContext& context)
{
    const long milliseconds = numberParameter(context, u"milliseconds");
    period_.store(milliseconds < 1 ? kDefaultPeriod : static_cast<std::int32_t>(milliseconds));
    if (timerId_.load() != 0) {
        stopTimer();
        timerId_.store(startTimer());
    }
    return 0;
}

std::int32_t PluginInstance::setThreshold(CommandContext& context)
{
    const long threshold = numberParameter(context, u"threshold");
    threshold_.store(threshold < 1 ? kDefaultThreshold : static_cast<std::int32_t>(threshold));
    return 0;
}

std::int32_t PluginInstance::setNotify(CommandContext& context)
{
    const BString event = textParameter(context, u"event");
    const BString target = textParameter(context, u"result");
    const BString mask = textParameter(context, u"mask");
    const long button = numberParameter(context, u"button");
    std::lock_guard<TableMutex> hold(lock_);
    return targets_.setNotify(event, button, mask, target);
}

std::int32_t PluginInstance::clearNotify(CommandContext& context)
{
    const BString event = textParameter(context, u"event");
    const BString mask = textParameter(context, u"mask");
    const long button = numberParameter(context, u"button");
    std::lock_guard<TableMutex> hold(lock_);
    return targets_.clearNotify(event, button, mask);
}

std::int32_t PluginInstance::start(CommandContext&)
{
    {
        std::lock_guard<TableMutex> hold(lock_);
        startPriming(memory_);
    }
    if (timerId_.load() != 0)
        return kAlreadyStarted;
    const std::uint32_t timer = startTimer();
    timerId_.store(timer);
    return timer != 0 ? 0 : kStartFailed;
}

std::int32_t PluginInstance::stop(CommandContext&)
{
    stopTimer();
    return 0;
}

void PluginInstance::Poll()
{
    std::vector<PollEvent> events;
    pollJoysticks(device_, deviceCount_, memory_, targets_, lock_, threshold_.load(), events);
    for (const PollEvent& event : events)
        raiseEvent(event.target.Wide(), event.payload.Wide());
}
