// What the core takes from the platform's joystick records: a position reading (JOYINFOEX),
// the capabilities (JOYCAPSA) and, from a backend that has them, the triggers. The device
// backend copies them out, so the poll and the report never see a Windows type and run
// natively.
#pragma once

#include <cstdint>

// The part of a position reading that the poll compares and reports.
struct JoystickReading {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t z = 0;
    std::uint32_t r = 0;
    std::uint32_t u = 0;
    std::uint32_t v = 0;
    std::uint32_t buttons = 0;  // bit i is button i
    std::uint32_t pov = 0;      // hundredths of a degree clockwise from forward
};

// The axes of a reading by position, in the order the onJoyMove payload lists them: what is
// done to every axis is one loop over them, and a backend fills each by its name.
inline constexpr int kAxisCount = 6;
inline constexpr std::uint32_t JoystickReading::*kAxes[kAxisCount] = {
    &JoystickReading::x, &JoystickReading::y, &JoystickReading::z,
    &JoystickReading::r, &JoystickReading::u, &JoystickReading::v,
};

// The two analogue triggers of a gamepad, as a backend that has them reads them.
struct TriggerReading {
    std::uint8_t left = 0;  // 0 released to 255 pulled fully
    std::uint8_t right = 0;
    // The backend's state of the id has changed since its previous read of it; a backend
    // that cannot tell says true.
    bool changed = true;
};

// The hat value the platform reports when the hat is centred.
constexpr std::uint32_t kPovCentred = 65535;

// capabilityFlags bits.
constexpr std::uint32_t kCapsHasZ = 0x01;
constexpr std::uint32_t kCapsHasR = 0x02;
constexpr std::uint32_t kCapsHasU = 0x04;
constexpr std::uint32_t kCapsHasV = 0x08;
constexpr std::uint32_t kCapsHasPov = 0x10;
constexpr std::uint32_t kCapsPov4Dir = 0x20;
constexpr std::uint32_t kCapsPovContinuous = 0x40;

// The part of the capabilities record that the information report lists. The two names are
// 8-bit ANSI text as the platform stores them; they need not be zero-terminated.
struct JoystickCapabilities {
    static constexpr int kProductNameSize = 32;
    static constexpr int kOemNameSize = 260;

    std::uint16_t manufacturerId = 0;
    std::uint16_t productId = 0;
    char productName[kProductNameSize] = {};
    std::uint32_t xMin = 0;
    std::uint32_t xMax = 0;
    std::uint32_t yMin = 0;
    std::uint32_t yMax = 0;
    std::uint32_t zMin = 0;
    std::uint32_t zMax = 0;
    std::uint32_t rMin = 0;
    std::uint32_t rMax = 0;
    std::uint32_t uMin = 0;
    std::uint32_t uMax = 0;
    std::uint32_t vMin = 0;
    std::uint32_t vMax = 0;
    std::uint32_t numButtons = 0;
    std::uint32_t capabilityFlags = 0;
    std::uint32_t maxAxes = 0;
    std::uint32_t numAxes = 0;
    std::uint32_t maxButtons = 0;
    char oemName[kOemNameSize] = {};
};

// The platform's unsigned words are written out as signed decimal. Spelled out instead of
// a cast so the wrap is defined behaviour in every language mode.
constexpr std::int32_t asSigned32(std::uint32_t word)
{
    return word <= 0x7FFFFFFFu ? static_cast<std::int32_t>(word)
                               : static_cast<std::int32_t>(static_cast<std::int64_t>(word) - 0x100000000LL);
}
