// HostWindow and the printing of what it receives; the UTF-8 conversions of the script.
#include "tools/joyhost/host_window.h"

#include <cstdio>
#include <vector>

// Converts in two passes: the first call only measures, the second fills a buffer of that size.
// Passing the length keeps zero units inside the text and adds no terminator; a lone "é" is one
// unit in and two bytes out.
std::string toUtf8(const std::u16string& text)
{
    // The conversion call rejects a source length of zero, so empty text is answered here.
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
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), reinterpret_cast<wchar_t*>(out.data()),
                        size);
    return out;
}

// Damage is tested first, an odd byte count included, since UTF-16 units take two bytes each. An
// event or trace that does not have exactly two fields falls through to the general listing.
std::vector<std::string> messageLines(const host::ReceivedMessage& message)
{
    const std::vector<std::u16string>& fields = message.fields;
    if (!message.wellFormed || message.byteCount % 2 != 0)
        return {"  << malformed message of " + std::to_string(message.byteCount) + " bytes"};
    if (message.kind == "event" && fields.size() == 2)
        return {"  << event " + toUtf8(fields[0]) + " = " + toUtf8(fields[1])};
    // Only the second field is shown; the first is dropped.
    if (message.kind == "trace" && fields.size() == 2)
        return {"  << trace " + toUtf8(fields[1])};
    std::vector<std::string> lines{"  << message " + toUtf8(message.tag) + " with " + std::to_string(fields.size()) +
                                   " fields"};
    for (const std::u16string& field : fields)
        lines.push_back("     " + toUtf8(field));
    return lines;
}

void printMessage(const host::ReceivedMessage& message)
{
    for (const std::string& line : messageLines(message))
        std::printf("%s\n", line.c_str());
    // Redirected output is buffered in blocks; flushing shows each message as it arrives.
    std::fflush(stdout);
}

HostWindow::HostWindow()
{
    window_.keepMessages(false);
    window_.onMessage = printMessage;
}

// Timer messages for other windows on the thread are dispatched too, but do not count.
void HostWindow::countTick(const MSG& message)
{
    if (message.message == WM_TIMER && message.hwnd == window_.handle())
        ++ticks_;
}

void HostWindow::turn() const
{
    if (turn_)
        turn_();
}

void HostWindow::waitForMessage(DWORD milliseconds) const
{
    MsgWaitForMultipleObjects(0, nullptr, FALSE, turn_ && milliseconds > kTurnMs ? kTurnMs : milliseconds, QS_ALLINPUT);
}

void HostWindow::pumpFor(DWORD milliseconds)
{
    const DWORD start = GetTickCount();
    turn();
    for (;;) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            countTick(message);
            DispatchMessageA(&message);
            turn();
            // A tick that lasts longer than the timer's period finds the next one due at
            // once, so the queue is never empty: the time is up whatever is still queued.
            if (GetTickCount() - start >= milliseconds)
                return;
        }
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= milliseconds)
            return;
        waitForMessage(milliseconds - elapsed);
        turn();
    }
}

bool HostWindow::pumpTicks(std::uint64_t ticks, DWORD limitMs)
{
    const std::uint64_t target = ticks_ + ticks;
    const DWORD start = GetTickCount();
    turn();
    while (ticks_ < target) {
        MSG message;
        while (ticks_ < target && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            countTick(message);
            DispatchMessageA(&message);
            turn();
            if (GetTickCount() - start >= limitMs)
                return ticks_ >= target;
        }
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= limitMs)
            return false;
        if (ticks_ < target) {
            waitForMessage(limitMs - elapsed);
            turn();
        }
    }
    return true;
}
