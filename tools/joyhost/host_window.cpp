// HostWindow and the printing of what it receives; the UTF-8 conversions of the script.
#include "tools/joyhost/host_window.h"

#include <cstdio>
#include <vector>

std::string toUtf8(const std::u16string& text)
{
    if (text.empty())
        return std::string();
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::u16string fromUtf8(const std::string& text)
{
    if (text.empty())
        return std::u16string();
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::u16string out(static_cast<std::size_t>(size), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), reinterpret_cast<wchar_t*>(out.data()), size);
    return out;
}

void printMessage(const host::ReceivedMessage& message)
{
    const std::vector<std::u16string>& fields = message.fields;
    if (!message.wellFormed || message.byteCount % 2 != 0) {
        std::printf("  << malformed message of %lu bytes\n", static_cast<unsigned long>(message.byteCount));
    } else if (message.kind == "event" && fields.size() == 2) {
        std::printf("  << event %s = %s\n", toUtf8(fields[0]).c_str(), toUtf8(fields[1]).c_str());
    } else if (message.kind == "trace" && fields.size() == 2) {
        std::printf("  << trace %s\n", toUtf8(fields[1]).c_str());
    } else {
        std::printf("  << message %s with %zu fields\n", toUtf8(message.tag).c_str(), fields.size());
        for (const std::u16string& field : fields)
            std::printf("     %s\n", toUtf8(field).c_str());
    }
    std::fflush(stdout);
}

HostWindow::HostWindow(const wchar_t* topLevelClass) : window_(topLevelClass)
{
    window_.keepMessages(false);
    window_.onMessage = printMessage;
}

void HostWindow::countTick(const MSG& message)
{
    if (message.message == WM_TIMER && message.hwnd == window_.handle())
        ++ticks_;
}

void HostWindow::pumpFor(DWORD milliseconds)
{
    const DWORD start = GetTickCount();
    for (;;) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            countTick(message);
            DispatchMessageA(&message);
            // A tick that lasts longer than the timer's period finds the next one due at
            // once, so the queue is never empty: the time is up whatever is still queued.
            if (GetTickCount() - start >= milliseconds)
                return;
        }
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= milliseconds)
            return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds - elapsed, QS_ALLINPUT);
    }
}

bool HostWindow::pumpTicks(std::uint64_t ticks, DWORD limitMs)
{
    const std::uint64_t target = ticks_ + ticks;
    const DWORD start = GetTickCount();
    while (ticks_ < target) {
        MSG message;
        while (ticks_ < target && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            countTick(message);
            DispatchMessageA(&message);
            if (GetTickCount() - start >= limitMs)
                return ticks_ >= target;
        }
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= limitMs)
            return false;
        if (ticks_ < target)
            MsgWaitForMultipleObjects(0, nullptr, FALSE, limitMs - elapsed, QS_ALLINPUT);
    }
    return true;
}
