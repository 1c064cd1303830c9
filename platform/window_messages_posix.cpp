// Window messages in the native build: no window system, only the windows a test stands in.
#include "platform/window_messages.h"

#include <map>
#include <mutex>

namespace {
std::mutex standInsMutex;
std::map<WindowHandle, std::function<void(const std::u16string&)>> standIns;
}

void standInWindow(WindowHandle window, std::function<void(const std::u16string& text)> receiver)
{
    // The lock covers the map only; an empty receiver, such as nullptr, takes the window's entry
    // out, and erasing one that was never set does nothing.
    std::lock_guard<std::mutex> hold(standInsMutex);
    if (receiver)
        standIns[window] = std::move(receiver);
    else
        standIns.erase(window);
}

bool sendCopyData(WindowHandle window, const char16_t* text, int length, CopyDataRecord& record)
{
    // The record is filled before the window is looked up, so a failed send leaves it filled too;
    // a length of 3 gives 6 bytes.
    record.bytes = static_cast<std::uint32_t>(length) * sizeof(char16_t);
    record.units = text;
    std::function<void(const std::u16string&)> receiver;
    {
        std::lock_guard<std::mutex> hold(standInsMutex);
        const auto found = standIns.find(window);
        if (window == 0 || found == standIns.end())
            return false;
        // Copied out under the lock and called after its release, so a receiver may itself call
        // standInWindow or send again without deadlocking on this mutex.
        receiver = found->second;
    }
    receiver(std::u16string(text, static_cast<std::size_t>(length)));
    return true;
}

// The receiver runs on the calling thread, so the time limit goes unused and no time-out is
// reported.
BoundedSend sendCopyDataWithin(WindowHandle window, const char16_t* text, int length, CopyDataRecord& record, unsigned)
{
    return sendCopyData(window, text, length, record) ? BoundedSend::Delivered : BoundedSend::Failed;
}
