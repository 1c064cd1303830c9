// joyhost: a stand-in for the Vantoro host. It loads a plug-in DLL, gives it a host
// window, loads an instance, runs a script of host actions and prints every message the
// plug-in sends, so the plug-in can be driven and watched without the real host.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include <windows.h>

#include "tools/joyhost/host_script.h"
#include "tools/joyhost/trace_viewer_window.h"

namespace {
const char kUsage[] = R"(usage: joyhost [--dll PATH] [--alias NAME] [--trace-viewer] [SCRIPT]
Loads the plug-in (default: Joystick.dll beside joyhost.exe), sets its Plugin_Window to a
message-only host window, calls OnLoad with the alias (default: Joystick), runs the SCRIPT
file (default: standard input), then unloads the instance and the plug-in.
  --trace-viewer  also show a trace viewer window in this process: it prints each trace
                  line it receives and shows the latest, newest at the bottom. Lines
                  arrive and the window repaints while the script runs the message loop
                  (wait, ticks, settle). A top-level window: needs a display (under Wine,
                  scripts/wine-run --display). It lives on a desktop of joyhost's own,
                  where the lines traced by the thread that dispatches (thread-creation
                  retries) find it.
The stand-in winmm.dll beside joyhost.exe provides virtual joysticks (joy commands) when it
is preferred to the system's, as WINEDLLOVERRIDES=winmm=n,b does under Wine; the stand-in
xinput1_4.dll provides virtual pads (pad commands) when it is the system folder's, as
scripts/wine-run makes it under Wine (JOY_XINPUT=standin, the default).
Exit codes: 0 every line ran; 1 a line was refused (each is printed with its line number
and why) or the plug-in could not be loaded; 2 a usage error (an unknown option, an option
without its value, a script that cannot be read), reported before anything is loaded.

)";

// Says what was wrong with the command line, then how it goes; exit code 2.
int usageError(const std::string& what)
{
    std::fprintf(stderr, "joyhost: %s\n\n%s", what.c_str(), kUsage);
    return 2;
}

std::wstring besideProgram(const wchar_t* name)
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1) + name;
}

std::wstring widePath(const char* path)
{
    const int size = MultiByteToWideChar(CP_UTF8, 0, path, -1, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path, -1, out.data(), size);
    out.resize(static_cast<std::size_t>(size > 0 ? size - 1 : 0));
    return out;
}

}

int main(int argc, char** argv)
{
    std::wstring plugin = besideProgram(L"Joystick.dll");
    std::u16string alias = u"Joystick";
    bool traceViewer = false;
    const char* scriptPath = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::printf("%s%s", kUsage, scriptHelp().c_str());
            return 0;
        }
        if (argument == "--dll" || argument == "--alias") {
            if (i + 1 == argc)
                return usageError(argument + " needs a value");
            if (argument == "--dll")
                plugin = widePath(argv[++i]);
            else
                alias = fromUtf8(argv[++i]);
        } else if (argument == "--trace-viewer") {
            traceViewer = true;
        } else if (argument.empty() || argument[0] == '-') {
            return usageError("unknown option \"" + argument + "\"");
        } else if (scriptPath != nullptr) {
            return usageError("one SCRIPT at most, not also \"" + argument + "\"");
        } else {
            scriptPath = argv[i];
        }
    }
    // The script is opened before anything is loaded, so that a mistyped name costs nothing.
    std::ifstream file;
    if (scriptPath != nullptr) {
        file.open(scriptPath);
        if (!file)
            return usageError(std::string("cannot read the script ") + scriptPath + ": " + std::strerror(errno));
    }

    // Pinned for the whole run, so the virtual joysticks survive the plug-in's unload.
    LoadLibraryW(L"winmm.dll");
    std::unique_ptr<TraceViewerWindow> viewer = traceViewer ? std::make_unique<TraceViewerWindow>() : nullptr;
    if (viewer && !viewer->made())
        std::fprintf(stderr,
                     "joyhost: the trace viewer window could not be made (error %lu): is there a display? "
                     "The run goes on without it.\n",
                     GetLastError());

    HostScript script(plugin, alias);
    if (!script.start())
        return 1;
    const bool ok = scriptPath != nullptr ? script.run(file) : script.run(std::cin);
    script.finish();
    return ok ? 0 : 1;
}
