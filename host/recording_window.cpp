// RecordingWindow: its window class and procedure, and the decoding of a message's text.
#include "host/recording_window.h"

#include "host/field_record.h"

namespace host {

namespace {
constexpr std::size_t kTagLength = 32;
constexpr char16_t kEventTag[] = u"B9A8638E9F624A5796B7BAFF89AD132C";
constexpr char16_t kTraceTag[] = u"EC42B487ABC84B7596BAD352123F45DA";
constexpr wchar_t kMessageOnlyClass[] = L"JoyHostRecordingWindow";

// Works unit by unit, so a surrogate pair gives two question marks.
std::string ascii(const std::u16string& text)
{
    std::string out;
    for (char16_t unit : text)
        out += unit >= 0x20 && unit < 0x7F ? static_cast<char>(unit) : '?';
    return out;
}
}

ReceivedMessage decodeMessage(const char16_t* text, DWORD byteCount)
{
    ReceivedMessage message;
    message.byteCount = byteCount;
    // Built from the byte count, not from a terminator, so zero units are kept; an odd last byte
    // is dropped (67 bytes give 33 units).
    const std::u16string units(text, byteCount / 2);
    message.tag = units.substr(0, kTagLength);
    message.kind = message.tag == kEventTag   ? "event"
                   : message.tag == kTraceTag ? "trace"
                                              : "unknown:" + ascii(message.tag);
    // substr throws when its start lies past the end, so a text shorter than a tag must not get
    // this far. It still yields a message, with its short tag and wellFormed false.
    if (units.size() >= kTagLength) {
        if (auto fields = decodeFields(units.substr(kTagLength))) {
            message.fields = std::move(*fields);
            message.wellFormed = true;
        }
    }
    return message;
}

RecordingWindow::RecordingWindow(const wchar_t* topLevelClass)
{
    const wchar_t* className = topLevelClass != nullptr ? topLevelClass : kMessageOnlyClass;
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = className;
    // Room in each window for the pointer to its RecordingWindow. The system zeroes it, so
    // procedure finds null until the constructor stores the pointer.
    windowClass.cbWndExtra = sizeof(void*);
    // Fails harmlessly once the class exists: every window of it shares this procedure.
    RegisterClassW(&windowClass);
    HWND parent = topLevelClass != nullptr ? nullptr : HWND_MESSAGE;
    handle_ =
        CreateWindowExW(0, className, L"", 0, 0, 0, 100, 100, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
    // Messages sent during CreateWindowExW come before this and go to DefWindowProcW.
    SetWindowLongPtrW(handle_, 0, reinterpret_cast<LONG_PTR>(this));
}

RecordingWindow::~RecordingWindow()
{
    if (handle_ != nullptr) {
        // Cleared first, as DestroyWindow itself sends messages to procedure. Windows lets only
        // the creating thread destroy a window, so the object must end on that thread.
        SetWindowLongPtrW(handle_, 0, 0);
        DestroyWindow(handle_);
    }
}

LRESULT CALLBACK RecordingWindow::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<RecordingWindow*>(GetWindowLongPtrW(window, 0));
    if (message != WM_COPYDATA || self == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    // The sender's data is valid only during this call; decodeMessage copies what it keeps.
    ReceivedMessage received = decodeMessage(static_cast<const char16_t*>(data->lpData), data->cbData);
    received.dwData = data->dwData;
    received.threadId = GetCurrentThreadId();
    // Runs without mutex_ held, so the callback may call received() or clear(); the counts do not
    // include this message yet.
    if (self->onMessage)
        self->onMessage(received);
    self->record(std::move(received));
    return 1;
}

void RecordingWindow::record(ReceivedMessage message)
{
    std::lock_guard<SlimLock> lock(mutex_);
    ++handled_;
    if (keep_)
        received_.push_back(std::move(message));
}

// Returns a copy, which later messages and clear() leave untouched.
std::vector<ReceivedMessage> RecordingWindow::received() const
{
    std::lock_guard<SlimLock> lock(mutex_);
    return received_;
}

std::size_t RecordingWindow::receivedCount() const
{
    std::lock_guard<SlimLock> lock(mutex_);
    return received_.size();
}

std::uint64_t RecordingWindow::handledCount() const
{
    std::lock_guard<SlimLock> lock(mutex_);
    return handled_;
}

// Leaves handled_ alone, so handledCount() never goes back.
void RecordingWindow::clear()
{
    std::lock_guard<SlimLock> lock(mutex_);
    received_.clear();
}

// Affects later messages only; those already recorded stay until clear().
void RecordingWindow::keepMessages(bool keep)
{
    std::lock_guard<SlimLock> lock(mutex_);
    keep_ = keep;
}

}  // namespace host
