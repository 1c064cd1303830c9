// What the joystick end-to-end tests share: the shipping Joystick.dll driven through its
// exports, the virtual joysticks of the stand-in winmm.dll built beside it, and a host window
// on the test thread whose message loop runs the poll timer and counts its ticks.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>
#include <mmsystem.h>

#include "tests/windows/plugin_host.h"

namespace joytest {

using testhost::Text;
using Arguments = std::vector<std::pair<Text, Text>>;
using Events = std::vector<std::string>;

// The alias the tests load the instance under.
inline constexpr wchar_t kAlias[] = L"joy";

// The centre of every axis of a joystick plugged in with defaultCaps().
constexpr DWORD kCentre = 32767;

// The controls of the stand-in winmm.dll in the program's folder. It is loaded by full path
// before the plug-in, so the plug-in's import of winmm resolves to it, and it stays loaded
// for the whole program so that its devices outlive each test's plug-in.
class VirtualJoysticks {
public:
    static VirtualJoysticks& get();

    HMODULE module() const { return module_; }
    // Whether the controls were found; every test needs them.
    bool available() const { return positionReads_ != nullptr; }

    void plug(UINT id, const JOYCAPSA& caps) const;
    void unplug(UINT id) const;
    void unplugAll() const;
    JOYINFOEX state(UINT id) const;
    void setState(UINT id, const JOYINFOEX& state) const;
    // Changes one part of a plugged joystick's state.
    void edit(UINT id, const std::function<void(JOYINFOEX&)>& change) const;
    // joyGetPosEx calls so far, by anyone: each poll pass makes one per joystick that
    // answers, and each probe one per id that does not.
    long positionReads() const { return positionReads_(); }
    // From now on every call for an id without a joystick takes `milliseconds` (0: none),
    // as when a driver looks for devices again; the joysticks plugged in answer meanwhile.
    void setAbsentDelay(UINT milliseconds) const;
    // Calls for ids without a joystick so far, counted as they begin.
    long absentReads() const;
    // While held, every call for an id without a joystick stays inside the driver holding
    // the driver's lock, which every joystick call takes, until released.
    void holdSearches(bool hold) const;
    // How many calls are held inside the driver now.
    long searchesInside() const;

private:
    VirtualJoysticks();
    HMODULE module_ = nullptr;
    BOOL(WINAPI* plug_)(UINT, const JOYCAPSA*) = nullptr;
    BOOL(WINAPI* unplug_)(UINT) = nullptr;
    BOOL(WINAPI* getState_)(UINT, JOYINFOEX*) = nullptr;
    BOOL(WINAPI* setState_)(UINT, const JOYINFOEX*) = nullptr;
    LONG(WINAPI* positionReads_)() = nullptr;
    BOOL(WINAPI* setAbsentDelay_)(UINT) = nullptr;
    LONG(WINAPI* absentReads_)() = nullptr;
    BOOL(WINAPI* holdSearches_)(BOOL) = nullptr;
    LONG(WINAPI* searchesInside_)() = nullptr;
};

// A joystick as joyhost plugs one by default: axes 0..65535 (so centred at kCentre), two
// axes and twelve buttons, no hat.
JOYCAPSA defaultCaps();

// The plug-in loaded, its Plugin_Window set to a window of the test thread and an instance
// loaded under the alias "joy"; no joystick plugged.
class JoystickPluginTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // DispatchSync of joy.COMMAND; the fields of the result record go to `fields` if given.
    std::int32_t sync(const Text& command, const Arguments& arguments = {}, std::vector<Text>* fields = nullptr);
    // setNotify for `event` under `target`, with further arguments (button, mask).
    void notify(const Text& event, const Text& target, const Arguments& more = {});
    // OnLoad and OnUnload of the alias; TearDown unloads what is still loaded.
    std::int32_t load();
    std::int32_t unload();

    // Runs the message loop until `count` more ticks of the poll timer have been dispatched,
    // then until the messages they raised have been delivered.
    void ticks(int count);
    // Runs the message loop for `milliseconds`; returns the poll timer ticks meanwhile.
    std::size_t ticksDuring(DWORD milliseconds);
    // Runs the message loop until `count` + 1 more ticks have come; returns the times
    // between them, in milliseconds, sorted (so the median is in the middle).
    std::vector<DWORD> sortedTickGaps(int count);
    // Sets Plugin_Window to `window`, whose timer ticks are counted from then on.
    void useHostWindow(HWND window);
    // Runs the message loop until the plug-in has nothing queued and nothing arrived for a while.
    void settle();
    // The events received since the last call, as "name = data".
    Events takeEvents();

    VirtualJoysticks& joysticks = VirtualJoysticks::get();
    testhost::RecordingWindow window;
    testhost::PluginLibrary plugin{L"Joystick.dll"};

private:
    // One round of the message loop; counts the host window's WM_TIMER messages.
    void pumpOnce(DWORD waitMs);
    std::size_t ticks_ = 0;
    std::vector<DWORD> tickTimes_;
    bool timingTicks_ = false;
    HWND tickWindow_ = nullptr;
    std::atomic<bool> instanceLoaded_{false};
};

// What a host does to have a fresh library poll for moves: an instance under the alias with
// `window` as its host window, onJoyMove asked for under "moved", the period set to
// `periodMs` and the poll started. Fails naming the first step that did not answer 0.
::testing::AssertionResult startPollingForMoves(testhost::PluginLibrary& plugin, HWND window, const Text& periodMs);

// Frees the library from this thread, the host window's, or from another thread while this
// one pumps the window: a host may do either, and they meet different waits.
void freeFrom(testhost::PluginLibrary& plugin, bool fromWindowThread);
// The same with OnUnload of kAlias first, on the same thread, as a host unloads.
void unloadFrom(testhost::PluginLibrary& plugin, bool fromWindowThread);

// The mask text of a button word: 32 characters, button 0 first.
std::string maskText(std::uint32_t word);

}  // namespace joytest
