// What the host channel does the same way on every platform: reaching the one channel,
// and building a channel message.
#include "messaging/host_channel.h"

#include <chrono>
#include <thread>

namespace {
std::atomic<HostChannel*> currentChannel{nullptr};
std::atomic<void (*)()> appendCheckedHook{nullptr};
std::atomic<void (*)()> shutdownBegunHook{nullptr};

// How long a shutdown waits for appends under way. An append holds no lock while it is
// counted except, for microseconds, the queue's; only a thread preempted right there makes
// the shutdown wait, and the shutdown runs under the loader lock.
constexpr auto kAppendsLimit = std::chrono::milliseconds(200);
}

void setHostChannelTestHooks(void (*appendChecked)(), void (*shutdownBegun)())
{
    appendCheckedHook.store(appendChecked);
    shutdownBegunHook.store(shutdownBegun);
}

void HostChannel::append(const char* tag, WindowHandle window, const BString& record, const void* origin)
{
    if (!isRunning())
        return;
    std::unique_ptr<HostMessage> message = makeChannelMessage(tag, window, record);
    message->origin = origin;
    // Counted before the check, so that a shutdown that stops the channel after the check
    // sees the count and waits.
    appending_.fetch_add(1);
    if (isRunning()) {
        if (void (*hook)() = appendCheckedHook.load())
            hook();
        enqueue(std::move(message));
    }
    if (appending_.fetch_sub(1) == 1)
        delete orphanQueue_.exchange(nullptr);
}

void HostChannel::waitForAppends()
{
    if (void (*hook)() = shutdownBegunHook.load())
        hook();
    const auto deadline = std::chrono::steady_clock::now() + kAppendsLimit;
    while (appending_.load() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
}

void HostChannel::releaseQueue()
{
    // Whichever of the two sees no append under way after the hand-over frees it: this, or
    // the last append to leave.
    orphanQueue_.store(queue_.release());
    if (appending_.load() == 0)
        delete orphanQueue_.exchange(nullptr);
}

HostChannel* hostChannel() { return currentChannel.load(); }
void setHostChannel(HostChannel* channel) { currentChannel.store(channel); }

std::unique_ptr<HostMessage> makeChannelMessage(const char* tag, WindowHandle window, const BString& record)
{
    auto message = std::make_unique<HostMessage>();
    message->target = window;
    message->text.Assign(tag);
    message->text.Append(record);
    return message;
}

HostChannel::HostChannel()
{
    start();
    if (isRunning())
        setHostChannel(this);
}

HostChannel::~HostChannel()
{
    setHostChannel(nullptr);
    shutdown();
}

std::int32_t HostChannel::waitingCount() { return (queue_ ? queue_->count() : 0) + onTheWay_.load(); }

void QueueMessage(const char* tag, WindowHandle window, const BString& record, const void* origin)
{
    if (HostChannel* channel = hostChannel())
        channel->append(tag, window, record, origin);
}

std::int32_t PendingCount()
{
    HostChannel* channel = hostChannel();
    return channel != nullptr ? channel->waitingCount() : 0;
}

void addMessagesOnTheWay(std::int32_t delta)
{
    if (HostChannel* channel = hostChannel())
        channel->addOnTheWay(delta);
}

void startHostChannelSender()
{
    if (HostChannel* channel = hostChannel())
        channel->startSender();
}

void withdrawMessagesFrom(const void* origin)
{
    if (HostChannel* channel = hostChannel())
        channel->withdraw(origin);
}

void waitForHostChannelDelivery(unsigned timeoutMs)
{
    if (HostChannel* channel = hostChannel())
        channel->waitUntilDelivered(timeoutMs);
}
