// The trace viewer window: its desktop, classes and marker child, what it does with each
// WM_COPYDATA the plug-in sends it, and its painting.
#include "tools/joyhost/trace_viewer_window.h"

#include <string>
#include <utility>

#include "host/recording_window.h"
#include "tools/joyhost/host_window.h"

namespace {
// The plug-in takes a top-level window for the viewer when its class contains this name
// and it has a child of the picture box class whose text is the marker.
constexpr wchar_t kFormClass[] = L"ThunderRT6FormDC";
constexpr wchar_t kPictureBoxClass[] = L"ThunderRT6PictureBoxDC";
constexpr wchar_t kMarker[] = L"6E9283A435E84D2093E7A75619154548";

// Enough to fill a tall screen; older lines have been printed and are dropped.
constexpr std::size_t kKeptLines = 256;
constexpr int kMargin = 4;
constexpr int kWidth = 720;
constexpr int kHeight = 300;

// BeginPaint and EndPaint, paired.
class PaintSession {
public:
    explicit PaintSession(HWND window) : window_(window), dc_(BeginPaint(window, &paint_)) {}
    ~PaintSession() { EndPaint(window_, &paint_); }
    PaintSession(const PaintSession&) = delete;
    PaintSession& operator=(const PaintSession&) = delete;
    HDC dc() const { return dc_; }

private:
    HWND window_;
    PAINTSTRUCT paint_{};
    HDC dc_;
};

// An object selected into a device context, and what it replaced put back when it goes:
// a device context must not be released holding objects of ours.
class SelectedObject {
public:
    SelectedObject(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
    ~SelectedObject()
    {
        if (previous_ != nullptr && previous_ != HGDI_ERROR)
            SelectObject(dc_, previous_);
    }
    SelectedObject(const SelectedObject&) = delete;
    SelectedObject& operator=(const SelectedObject&) = delete;

private:
    HDC dc_;
    HGDIOBJ previous_;
};

std::wstring wideText(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

std::wstring wideText(const std::string& utf8) { return wideText(fromUtf8(utf8)); }
}

// Wine's shared desktop takes the display (or the lack of one) of whichever program opened
// it first, and on one opened without a display no top-level window can be made. A desktop
// of this process's own gets its display from this process. The plug-in looks for the
// viewer from the thread that traces, which is this one (the thread that dispatches), so it
// finds it here. Without one the viewer goes on the shared desktop and may not show.
TraceViewerWindow::OwnDesktop::OwnDesktop() : previous_(GetThreadDesktop(GetCurrentThreadId()))
{
    const std::wstring name = L"JoyhostTraceViewer" + std::to_wstring(GetCurrentProcessId());
    desktop_ = CreateDesktopW(name.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    if (desktop_ != nullptr && !SetThreadDesktop(desktop_)) {
        CloseDesktop(desktop_);
        desktop_ = nullptr;
    }
}

TraceViewerWindow::OwnDesktop::~OwnDesktop()
{
    // A thread that still has windows here cannot leave; the desktop then goes with the
    // process.
    if (desktop_ != nullptr && SetThreadDesktop(previous_))
        CloseDesktop(desktop_);
}

TraceViewerWindow::WindowClass::WindowClass(const wchar_t* name, WNDPROC procedure, HBRUSH background) : name_(name)
{
    WNDCLASSW windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;  // the newest line sits on the bottom edge
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = background;
    windowClass.lpszClassName = name;
    registered_ = RegisterClassW(&windowClass) != 0;
}

TraceViewerWindow::WindowClass::~WindowClass()
{
    if (registered_)
        UnregisterClassW(name_, GetModuleHandleW(nullptr));
}

TraceViewerWindow::TraceViewerWindow()
    : form_(kFormClass, procedure, reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1))),
      pictureBox_(kPictureBoxClass, DefWindowProcW, nullptr)
{
    window_.reset(CreateWindowExW(0, kFormClass, L"joyhost trace viewer", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, kWidth, kHeight, nullptr, nullptr, GetModuleHandleW(nullptr), this));
    if (!window_)
        return;
    // The marker child stays hidden: the plug-in reads only its class and text.
    CreateWindowExW(0, kPictureBoxClass, kMarker, WS_CHILD, 0, 0, 10, 10, window_.get(), nullptr,
                    GetModuleHandleW(nullptr), nullptr);
    // Not activated: the viewer is watched beside the terminal that runs joyhost.
    ShowWindow(window_.get(), SW_SHOWNOACTIVATE);
    UpdateWindow(window_.get());
}

LRESULT CALLBACK TraceViewerWindow::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    auto* self = reinterpret_cast<TraceViewerWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_COPYDATA: self->receive(*reinterpret_cast<const COPYDATASTRUCT*>(lParam)); return TRUE;
    case WM_PAINT: self->paint(window); return 0;
    case WM_NCDESTROY:
        // Closed by the user: the handle is no longer ours to destroy.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        self->window_.release();
        break;
    default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void TraceViewerWindow::receive(const COPYDATASTRUCT& data)
{
    const host::ReceivedMessage message = host::decodeMessage(static_cast<const char16_t*>(data.lpData), data.cbData);
    printMessage(message);
    if (message.kind == "trace" && message.wellFormed && message.fields.size() == 2) {
        addLine(wideText(message.fields[1]));
        return;
    }
    // Not a trace line: shown as joyhost prints it.
    for (const std::string& line : messageLines(message))
        addLine(wideText(line));
}

void TraceViewerWindow::addLine(std::wstring line)
{
    lines_.push_back(std::move(line));
    while (lines_.size() > kKeptLines)
        lines_.pop_front();
    if (window_)
        InvalidateRect(window_.get(), nullptr, TRUE);
}

void TraceViewerWindow::paint(HWND window)
{
    PaintSession session(window);
    const HDC dc = session.dc();
    if (dc == nullptr)
        return;
    const SelectedObject font(dc, GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    const int lineHeight = metrics.tmHeight + metrics.tmExternalLeading;
    if (lineHeight <= 0)
        return;
    RECT client{};
    GetClientRect(window, &client);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    int bottom = client.bottom - kMargin;
    for (auto line = lines_.rbegin(); line != lines_.rend() && bottom > client.top; ++line, bottom -= lineHeight) {
        RECT row{client.left + kMargin, bottom - lineHeight, client.right - kMargin, bottom};
        DrawTextW(dc, line->c_str(), static_cast<int>(line->size()), &row,
                  DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS | DT_LEFT | DT_TOP);
    }
}
