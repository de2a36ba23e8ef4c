// Motion sets: a model driven through named motions stepped in time. So far the module's start
// and end, which the program calls at start-up and exit.
#pragma once

#include <cstdint>

// The displacement of a model's root handed to the cloth step (x, y, z); zeroed at start.
extern float RootDisplacement[3];

// Resets the module's state (RootDisplacement); the argument is not used. Returns 1.
int32_t InitMotionModule(int32_t unused);

// Ends the module; it holds nothing to release.
void ShutdownMotionModule();
