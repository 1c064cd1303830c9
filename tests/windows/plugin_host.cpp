#include "tests/windows/plugin_host.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include <oleauto.h>
#include <tlhelp32.h>

namespace testhost {

namespace {
constexpr char kEventTag[] = "B9A8638E9F624A5796B7BAFF89AD132C";
constexpr char kTraceTag[] = "EC42B487ABC84B7596BAD352123F45DA";

Text tenDigits(std::size_t number)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%010u", static_cast<unsigned>(number));
    return widen(digits);
}

const wchar_t* asWide(const Text& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

BSTR allocate(const Text& text)
{
    return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()));
}

Text fromBstr(BSTR text)
{
    return text == nullptr ? Text() : Text(reinterpret_cast<const char16_t*>(text), SysStringLen(text));
}
}

Text encodeFields(const std::vector<Text>& fields)
{
    Text record = tenDigits(fields.size());
    for (const Text& field : fields)
        record += tenDigits(field.size()) + field;
    return record;
}

std::vector<Text> decodeFields(const Text& record)
{
    auto number = [&](std::size_t at) {
        if (at + 10 > record.size())
            throw std::runtime_error("record cut short: " + narrow(record));
        return static_cast<std::size_t>(std::stoul(narrow(record.substr(at, 10))));
    };
    std::vector<Text> fields;
    const std::size_t count = number(0);
    std::size_t at = 10;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t length = number(at);
        at += 10;
        if (at + length > record.size())
            throw std::runtime_error("field cut short: " + narrow(record));
        fields.push_back(record.substr(at, length));
        at += length;
    }
    if (at != record.size())
        throw std::runtime_error("trailing characters: " + narrow(record));
    return fields;
}

Text request(const Text& alias, const Text& command, const Text& reply, const std::vector<std::pair<Text, Text>>& arguments)
{
    std::vector<Text> fields{reply};
    for (const auto& [name, value] : arguments) {
        fields.push_back(name);
        fields.push_back(value);
    }
    return alias + u"." + command + u"," + encodeFields(fields);
}

std::string narrow(const Text& text)
{
    std::string out;
    for (char16_t unit : text) {
        if (unit >= 0x20 && unit < 0x7F)
            out += static_cast<char>(unit);
        else {
            char escape[12];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(unit));
            out += escape;
        }
    }
    return out;
}

Text widen(const std::string& text) { return Text(text.begin(), text.end()); }

std::wstring programFolder()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

PluginLibrary::PluginLibrary(const wchar_t* fileName) : module_(LoadLibraryW((programFolder() + fileName).c_str())) {}

PluginLibrary::~PluginLibrary() { free(); }

void PluginLibrary::free()
{
    if (module_ != nullptr)
        FreeLibrary(module_);
    module_ = nullptr;
}

std::int32_t PluginLibrary::onLoad(const wchar_t* alias)
{
    return proc<std::int32_t(WINAPI*)(const wchar_t*)>("OnLoad")(alias);
}

std::int32_t PluginLibrary::onUnload(const wchar_t* alias)
{
    return proc<std::int32_t(WINAPI*)(const wchar_t*)>("OnUnload")(alias);
}

std::int32_t PluginLibrary::set(const wchar_t* key, const wchar_t* value)
{
    return proc<std::int32_t(WINAPI*)(const wchar_t*, const wchar_t*)>("Set")(key, value);
}

std::int32_t PluginLibrary::set(const wchar_t* key, const Text& value) { return set(key, asWide(value)); }

std::int32_t PluginLibrary::getRaw(const wchar_t* key, BSTR* value)
{
    return proc<std::int32_t(WINAPI*)(const wchar_t*, BSTR*)>("Get")(key, value);
}

std::int32_t PluginLibrary::get(const wchar_t* key, Text& text)
{
    BSTR value = nullptr;
    const std::int32_t status = getRaw(key, &value);
    text = fromBstr(value);
    SysFreeString(value);
    return status;
}

std::int32_t PluginLibrary::dispatchRaw(BSTR request)
{
    return proc<std::int32_t(WINAPI*)(BSTR)>("Dispatch")(request);
}

std::int32_t PluginLibrary::dispatchSyncRaw(BSTR request, BSTR* result)
{
    return proc<std::int32_t(WINAPI*)(BSTR, BSTR*)>("DispatchSync")(request, result);
}

std::int32_t PluginLibrary::dispatch(const Text& request)
{
    BSTR text = allocate(request);
    const std::int32_t code = dispatchRaw(text);
    SysFreeString(text);
    return code;
}

std::int32_t PluginLibrary::dispatchSync(const Text& request, Text& result)
{
    BSTR text = allocate(request);
    BSTR out = nullptr;
    const std::int32_t code = dispatchSyncRaw(text, &out);
    result = fromBstr(out);
    SysFreeString(out);
    SysFreeString(text);
    return code;
}

void PluginLibrary::useWindow(HWND window)
{
    wchar_t number[32];
    std::swprintf(number, 32, L"%d", static_cast<int>(reinterpret_cast<INT_PTR>(window)));
    set(L"Plugin_Window", number);
}

namespace {
const wchar_t kWindowClass[] = L"JoystickTestRecordingWindow";

void registerWindowClass(WNDPROC procedure)
{
    static std::once_flag once;
    std::call_once(once, [&] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kWindowClass;
        windowClass.cbWndExtra = sizeof(void*);
        RegisterClassW(&windowClass);
    });
}
}

RecordingWindow::RecordingWindow()
{
    registerWindowClass(procedure);
    handle_ = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(handle_, 0, reinterpret_cast<LONG_PTR>(this));
}

RecordingWindow::~RecordingWindow() { DestroyWindow(handle_); }

LRESULT CALLBACK RecordingWindow::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<RecordingWindow*>(GetWindowLongPtrW(window, 0));
    if (message != WM_COPYDATA || self == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    ReceivedMessage received;
    received.byteCount = data->cbData;
    received.dwData = data->dwData;
    received.threadId = GetCurrentThreadId();
    const Text text(static_cast<const char16_t*>(data->lpData), data->cbData / 2);
    const std::string tag = narrow(text.substr(0, 32));
    received.kind = tag == kEventTag ? "event" : tag == kTraceTag ? "trace" : "unknown:" + tag;
    received.fields = decodeFields(text.substr(32));
    if (self->onMessage)
        self->onMessage(received);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->received_.push_back(std::move(received));
    return 1;
}

void RecordingWindow::pumpFor(DWORD milliseconds)
{
    pumpUntil([] { return false; }, milliseconds);
}

bool RecordingWindow::pumpUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    return testhost::pumpUntil(done, timeoutMs);
}

bool pumpUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (done())
            return true;
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= timeoutMs)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, std::min<DWORD>(timeoutMs - elapsed, 5), QS_ALLINPUT);
    }
}

std::vector<ReceivedMessage> RecordingWindow::received() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

std::size_t RecordingWindow::receivedCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return received_.size();
}

void RecordingWindow::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    received_.clear();
}

PumpingWindow::PumpingWindow()
{
    thread_ = std::thread([this] {
        RecordingWindow window;
        threadId_ = GetCurrentThreadId();
        windowReady_.store(&window);
        while (!stop_.load())
            window.pumpFor(5);
    });
    while (windowReady_.load() == nullptr)
        Sleep(1);
    window_ = windowReady_.load();
    handle_ = window_->handle();
}

PumpingWindow::~PumpingWindow()
{
    stop_.store(true);
    thread_.join();
}

bool PumpingWindow::waitForCount(std::size_t count, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    while (window_->receivedCount() < count) {
        if (GetTickCount() - start >= timeoutMs)
            return false;
        Sleep(1);
    }
    return true;
}

DWORD processThreadCount()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    DWORD count = 0;
    const DWORD process = GetCurrentProcessId();
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == process)
            ++count;
    CloseHandle(snapshot);
    return count;
}

namespace {
// SystemHandleInformation and its records, as ntdll returns them.
constexpr ULONG kSystemHandleInformation = 16;
constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);

struct HandleEntry {
    ULONG ownerProcessId;
    BYTE objectType;
    BYTE flags;
    USHORT value;
    void* object;
    ACCESS_MASK access;
};

struct HandleList {
    ULONG count;
    HandleEntry entries[1];
};

using QuerySystemInformation = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);
}

// GetProcessHandleCount always reports 0 under Wine 8, so handles are counted in the
// system's handle list, which Wine fills from its server.
DWORD processHandleCount()
{
    static const auto query = reinterpret_cast<QuerySystemInformation>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    std::vector<char> buffer(1 << 20);
    LONG status;
    while ((status = query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), nullptr))
           == kInfoLengthMismatch)
        buffer.resize(buffer.size() * 2);
    if (status != 0)
        return 0;
    const auto* list = reinterpret_cast<const HandleList*>(buffer.data());
    const DWORD self = GetCurrentProcessId();
    DWORD count = 0;
    for (ULONG i = 0; i < list->count; ++i)
        if (list->entries[i].ownerProcessId == self)
            ++count;
    return count;
}

bool countsSettle(DWORD threads, DWORD handles, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        if (processThreadCount() <= threads && processHandleCount() <= handles)
            return true;
        if (GetTickCount() - start >= timeoutMs)
            return false;
        Sleep(10);
    }
}

HangGuard::HangGuard(std::string what, DWORD timeoutMs) : done_(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
    watcher_ = std::thread([this, what = std::move(what), timeoutMs] {
        if (WaitForSingleObject(done_, timeoutMs) == WAIT_OBJECT_0)
            return;
        std::fprintf(stderr, "HANG: %s did not return within %lu ms\n", what.c_str(), static_cast<unsigned long>(timeoutMs));
        std::fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 3);
    });
}

HangGuard::~HangGuard()
{
    SetEvent(done_);
    watcher_.join();
    CloseHandle(done_);
}

}  // namespace testhost
