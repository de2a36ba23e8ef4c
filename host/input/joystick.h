// The joystick slots behind joyGetDevCapsA and joyGetPosEx, and the test hook that plugs a
// scripted stick into a slot of the headless backend.
#pragma once

#include "backend/backend.h"

constexpr int kJoystickSlots = 16;

// Headless: what slot reads as; a reading with plugged false unplugs it.
void HostSetTestJoystick(int slot, const HostJoystickReading& reading);
// Headless backend's joystick entry: the test stick of slot.
HostJoystickReading HostTestJoystick(int slot);
// Unplugs every test stick.
void HostClearTestJoysticks();
