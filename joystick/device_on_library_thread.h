// The device as one of the library's own threads calls it (the poll's reader and prober, the
// rumble's motor thread): every call is marked as outside the library, so that an unload that
// finds the thread there keeps the library loaded for it, or at the least says where it was
// ended. The optional members are passed on too, or the backend's answer would be lost to the
// default.
#pragma once

#include <utility>

#include "joystick/joystick_device.h"
#include "platform/library_thread.h"

class DeviceOnLibraryThread final : public JoystickDevice {
    template <typename Member, typename... Arguments>
    auto outside(Member member, Arguments&&... arguments)
    {
        const ThreadStance::OutsideCall call(stance_);
        return (device_.*member)(std::forward<Arguments>(arguments)...);
    }

public:
    DeviceOnLibraryThread(JoystickDevice& device, const ThreadStance& stance) : device_(device), stance_(stance) {}

    int deviceCount() override { return outside(&JoystickDevice::deviceCount); }
    bool readPosition(int id, JoystickReading& out) override { return outside(&JoystickDevice::readPosition, id, out); }
    bool readCapabilities(int id, JoystickCapabilities& out) override
    {
        return outside(&JoystickDevice::readCapabilities, id, out);
    }
    bool readTriggers(int id, TriggerReading& out) override { return outside(&JoystickDevice::readTriggers, id, out); }
    bool setMotorSpeeds(int id, std::uint16_t strong, std::uint16_t weak) override
    {
        return outside(&JoystickDevice::setMotorSpeeds, id, strong, weak);
    }
    bool preparePads() override { return outside(&JoystickDevice::preparePads); }
    void probePads() override { outside(&JoystickDevice::probePads); }
    void pairPads(const JoysticksSeen& seen) override { outside(&JoystickDevice::pairPads, seen); }
    int pairedPad(int id) override { return outside(&JoystickDevice::pairedPad, id); }

private:
    JoystickDevice& device_;
    const ThreadStance& stance_;
};
