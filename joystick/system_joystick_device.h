// The joysticks of the machine: winmm on Windows; natively a machine without any.
#pragma once

#include "joystick/joystick_device.h"

JoystickDevice& systemJoystickDevice();
