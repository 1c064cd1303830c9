// joyhost's trace viewer (--trace-viewer): a shown top-level window of the classes the
// plug-in looks for, which prints every trace line it receives and paints the most recent
// ones, newest at the bottom.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <type_traits>

#include <windows.h>

class TraceViewerWindow {
public:
    // Moves this thread to a desktop of its own, then makes and shows the window. Call it
    // before this thread makes any other window: a thread that has windows cannot move.
    TraceViewerWindow();
    TraceViewerWindow(const TraceViewerWindow&) = delete;
    TraceViewerWindow& operator=(const TraceViewerWindow&) = delete;

    // False when the window could not be made (no display); GetLastError() tells why.
    bool made() const { return window_ != nullptr; }

private:
    // A desktop of this thread's own for as long as it lives; the thread goes back to the
    // one it had before the desktop is closed (a desktop in use cannot be).
    class OwnDesktop {
    public:
        OwnDesktop();
        ~OwnDesktop();
        OwnDesktop(const OwnDesktop&) = delete;
        OwnDesktop& operator=(const OwnDesktop&) = delete;

    private:
        HDESK previous_;  // the system's, not ours to close
        HDESK desktop_ = nullptr;
    };
    struct WindowDestroyer {
        void operator()(HWND window) const { DestroyWindow(window); }
    };
    // A window class registered for as long as the viewer lives.
    class WindowClass {
    public:
        WindowClass(const wchar_t* name, WNDPROC procedure, HBRUSH background);
        ~WindowClass();
        WindowClass(const WindowClass&) = delete;
        WindowClass& operator=(const WindowClass&) = delete;

    private:
        const wchar_t* name_;
        bool registered_ = false;
    };

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void receive(const COPYDATASTRUCT& data);
    void addLine(std::wstring line);
    void paint(HWND window);

    // Declared in the order they must be made; they go in the reverse one.
    OwnDesktop desktop_;
    WindowClass form_;
    WindowClass pictureBox_;
    std::unique_ptr<std::remove_pointer_t<HWND>, WindowDestroyer> window_;
    std::deque<std::wstring> lines_;  // the latest, oldest first
};
