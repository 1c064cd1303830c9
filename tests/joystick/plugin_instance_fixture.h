// The fixture of the plug-in instance's tests: fresh registries, a host window, a scripted
// device, a recording timer and the instance on them, with its command handlers run as a
// worker thread runs them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/command_context.h"
#include "joystick/plugin_instance.h"
#include "messaging/host_window.h"
#include "registries/global_registries.h"
#include "tests/commands/registry_fixture.h"
#include "tests/joystick/fake_joystick_device.h"
#include "tests/joystick/fake_poll_timer.h"

class PluginInstanceTest : public RegistryTest {
protected:
    using Command = std::int32_t (PluginInstance::*)(CommandContext&);
    using Arguments = std::vector<std::pair<std::u16string, std::u16string>>;

    // A setting's argument and the value it must come to: unusable values fall back to the
    // default, not to the value set before.
    struct FallbackCase {
        const char* label;
        std::optional<std::u16string> argument;  // nullopt: the argument is left out
        std::int32_t expected;
    };

    static constexpr std::int32_t kWindow = 0x1234;

    void SetUp() override
    {
        RegistryTest::SetUp();
        previousWindow_ = hostWindowValue();
        setHostWindowValue(kWindow);
    }
    void TearDown() override
    {
        setHostWindowValue(previousWindow_);
        RegistryTest::TearDown();
    }

    // Runs a command handler as a worker thread would, with the arguments keyed the way
    // dispatch keys them.
    static std::int32_t run(PluginInstance& target, Command command, const Arguments& arguments = {})
    {
        CommandContext context(nullptr);
        {
            ArgumentTable& table = context.request().arguments;
            MutexLock lock(table.mutex());
            for (const auto& [name, value] : arguments)
                table.setAt(normaliseKey(BString(name.c_str())), BString(value.c_str()));
        }
        return (target.*command)(context);
    }
    std::int32_t run(Command command, const Arguments& arguments = {}) { return run(*instance, command, arguments); }

    FakeJoystickDevice device;
    FakePollTimer timer;
    std::unique_ptr<PluginInstance> instance = std::make_unique<PluginInstance>(device, timer);

private:
    std::int32_t previousWindow_ = 0;
};
