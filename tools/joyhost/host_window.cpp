#include "tools/joyhost/host_window.h"

#include <cstdio>
#include <vector>

namespace {
constexpr char kEventTag[] = "B9A8638E9F624A5796B7BAFF89AD132C";
constexpr char kTraceTag[] = "EC42B487ABC84B7596BAD352123F45DA";
const char kWindowClass[] = "JoyhostWindow";

HostWindow* windowOf(HWND handle) { return reinterpret_cast<HostWindow*>(GetWindowLongPtrA(handle, 0)); }

bool readNumber(const std::u16string& text, std::size_t at, std::size_t& number)
{
    if (at + 10 > text.size())
        return false;
    number = 0;
    for (std::size_t i = at; i < at + 10; ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return false;
        number = number * 10 + (text[i] - u'0');
    }
    return true;
}

// The record's fields, or false when it is not a well-formed record.
bool decodeRecord(const std::u16string& record, std::vector<std::u16string>& fields)
{
    std::size_t count = 0;
    if (!readNumber(record, 0, count))
        return false;
    std::size_t at = 10;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t length = 0;
        if (!readNumber(record, at, length) || at + 10 + length > record.size())
            return false;
        fields.push_back(record.substr(at + 10, length));
        at += 10 + length;
    }
    return at == record.size();
}
}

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

void printMessage(const char16_t* text, std::size_t units, DWORD byteCount)
{
    const std::u16string message(text, units);
    const std::string tag = toUtf8(message.substr(0, 32));
    std::vector<std::u16string> fields;
    const bool wellFormed = message.size() >= 32 && decodeRecord(message.substr(32), fields);
    if (!wellFormed || byteCount % 2 != 0) {
        std::printf("  << malformed message of %lu bytes\n", static_cast<unsigned long>(byteCount));
    } else if (tag == kEventTag && fields.size() == 2) {
        std::printf("  << event %s = %s\n", toUtf8(fields[0]).c_str(), toUtf8(fields[1]).c_str());
    } else if (tag == kTraceTag && fields.size() == 2) {
        std::printf("  << trace %s\n", toUtf8(fields[1]).c_str());
    } else {
        std::printf("  << message %s with %zu fields\n", tag.c_str(), fields.size());
        for (const std::u16string& field : fields)
            std::printf("     %s\n", toUtf8(field).c_str());
    }
    std::fflush(stdout);
}

HostWindow::HostWindow(const char* topLevelClass)
{
    const char* className = topLevelClass != nullptr ? topLevelClass : kWindowClass;
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = className;
    windowClass.cbWndExtra = sizeof(void*);
    RegisterClassA(&windowClass);
    HWND parent = topLevelClass != nullptr ? nullptr : HWND_MESSAGE;
    handle_ = CreateWindowExA(0, className, "joyhost", 0, 0, 0, 100, 100, parent, nullptr, GetModuleHandleA(nullptr), nullptr);
    SetWindowLongPtrA(handle_, 0, reinterpret_cast<LONG_PTR>(this));
}

HostWindow::~HostWindow()
{
    if (handle_ != nullptr) {
        SetWindowLongPtrA(handle_, 0, 0);
        DestroyWindow(handle_);
    }
}

LRESULT CALLBACK HostWindow::procedure(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
{
    HostWindow* self = windowOf(handle);
    if (message == WM_COPYDATA && self != nullptr) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        ++self->received_;
        printMessage(static_cast<const char16_t*>(data->lpData), data->cbData / 2, data->cbData);
        return 1;
    }
    return DefWindowProcA(handle, message, wParam, lParam);
}

void HostWindow::countTick(const MSG& message)
{
    if (message.message != WM_TIMER || message.hwnd == nullptr)
        return;
    if (HostWindow* self = windowOf(message.hwnd))
        ++self->ticks_;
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
