// The stand-in host's command language: one command per line, read from a script file or
// standard input. `help` (or joyhost --help) lists the commands.
#pragma once

#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "host/plugin_library.h"
#include "tools/joyhost/host_window.h"
#include "tools/joyhost/joystick_actions.h"
#include "tools/joyhost/pad_actions.h"

// What `help` and joyhost --help print: every command, from the table that runs them.
std::string scriptHelp();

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

    struct Command;
    static const Command kCommands[];

private:
    using Words = std::vector<std::string>;
    // Each returns why the line was refused, or nothing when it ran.
    std::string execute(const Words& words, const std::string& line);
    std::string echo(const Words& words, const std::string& line);
    std::string help(const Words& words, const std::string& line);
    std::string wait(const Words& words, const std::string& line);
    std::string ticks(const Words& words, const std::string& line);
    std::string settleCommand(const Words& words, const std::string& line);
    std::string get(const Words& words, const std::string& line);
    std::string set(const Words& words, const std::string& line);
    std::string moniker(const Words& words, const std::string& line);
    std::string onLoad(const Words& words, const std::string& line);
    std::string onUnload(const Words& words, const std::string& line);
    std::string sync(const Words& words, const std::string& line);
    std::string async(const Words& words, const std::string& line);
    std::string raw(const Words& words, const std::string& line);
    std::string freePlugin(const Words& words, const std::string& line);
    std::string joystickCommand(const Words& words, const std::string& line);
    std::string padCommand(const Words& words, const std::string& line);
    void settle();
    void printResult(const std::u16string& result);
    std::u16string buildRequest(const std::vector<std::string>& words, std::size_t first, const std::string& reply);

    std::wstring pluginPath_;
    std::u16string alias_;
    std::unique_ptr<HostWindow> window_;
    std::unique_ptr<host::PluginLibrary> plugin_;
    JoystickActions joystickActions_;
    PadActions padActions_;
    bool loadedInstance_ = false;
};
