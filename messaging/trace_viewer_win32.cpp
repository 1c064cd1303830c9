// Finding the trace viewer: a top-level window whose class contains THUNDERRT6FORMDC with a
// child picture box carrying the viewer's marker text. Walked anew for every line, so a
// viewer started or closed at any time is picked up or dropped with the next one.
#include "messaging/trace_viewer.h"

#include <windows.h>

#include "foundation/bstring.h"
#include "messaging/host_window.h"

namespace {
constexpr int kNameBuffer = 261;

BString className(HWND window)
{
    char buffer[kNameBuffer] = {};
    GetClassNameA(window, buffer, kNameBuffer);
    BString name(buffer);
    name.Trim();
    return name;
}

BString windowText(HWND window)
{
    char buffer[kNameBuffer] = {};
    GetWindowTextA(window, buffer, kNameBuffer);
    BString text(buffer);
    text.Trim();
    return text;
}

bool hasViewerMarker(HWND candidate)
{
    for (HWND child = GetWindow(candidate, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        if (className(child).Compare(u"ThunderRT6PictureBoxDC") == 0 &&
            windowText(child).Compare(u"6E9283A435E84D2093E7A75619154548") == 0)
            return true;
    }
    return false;
}
}

WindowHandle FindTraceViewer()
{
    const WindowHandle host = hostWindow();
    for (HWND window = GetWindow(GetDesktopWindow(), GW_CHILD); window != nullptr;
         window = GetWindow(window, GW_HWNDNEXT)) {
        if (className(window).MakeUpper().Find(u"THUNDERRT6FORMDC") == -1)
            continue;
        if (reinterpret_cast<WindowHandle>(window) == host)
            continue;
        if (hasViewerMarker(window))
            return reinterpret_cast<WindowHandle>(window);
    }
    return 0;
}
