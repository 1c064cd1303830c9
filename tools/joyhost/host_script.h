// The stand-in host's command language: one command per line, read from a script file or
// standard input. `help` (or joyhost --help) lists the commands.
#pragma once

#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "host/plugin_library.h"
#include "tools/joyhost/host_window.h"
#include "tools/joyhost/virtual_joysticks.h"

extern const char kScriptHelp[];

class HostScript {
public:
    HostScript(std::wstring pluginPath, std::u16string alias);
    ~HostScript();

    // Loads the plug-in, gives it the host window and loads an instance under the alias.
    bool start();
    // Runs every line; returns false when a line was refused (each is printed with its line
    // number and why), not when a plug-in call returned a non-zero code: that is printed,
    // as data.
    bool run(std::istream& input);
    // Unloads the instance and the plug-in if the script did not.
    void finish();

private:
    // Each returns why the line was refused, or nothing when it ran.
    std::string execute(const std::vector<std::string>& words, const std::string& line);
    std::string joystickCommand(const std::vector<std::string>& words);
    std::string plug(UINT id, const std::vector<std::string>& words);
    void settle();
    void printResult(const std::u16string& result);
    std::u16string buildRequest(const std::vector<std::string>& words, std::size_t first, const std::string& reply);

    std::wstring pluginPath_;
    std::u16string alias_;
    std::unique_ptr<HostWindow> window_;
    std::unique_ptr<host::PluginLibrary> plugin_;
    VirtualJoysticks joysticks_;
    bool loadedInstance_ = false;
};
