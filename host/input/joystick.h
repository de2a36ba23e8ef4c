// The joystick slots behind joyGetDevCapsA and joyGetPosEx, and the test hooks that plug a
// scripted stick into a slot of the headless backend.
#pragma once

#include <vector>

#include "backend/backend.h"

constexpr int kJoystickSlots = 16;

// Headless: what slot reads as; a reading with plugged false unplugs it.
void HostSetTestJoystick(int slot, const HostJoystickReading& reading);
// Headless: a stick whose position reads go through readings in turn, over and over (a stick
// that jitters); the caps come from the reading due next. An empty list unplugs the slot.
void HostSetTestJoystickReadings(int slot, const std::vector<HostJoystickReading>& readings);
// Headless backend's joystick entry: the test stick of slot, its reading due next.
HostJoystickReading HostTestJoystick(int slot);
// A position read of slot is done: its test stick moves on to its next reading.
void HostAdvanceTestJoystick(int slot);
// Unplugs every test stick.
void HostClearTestJoysticks();
