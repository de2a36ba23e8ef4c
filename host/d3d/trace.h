// A trace of device calls for tests that check an order: one line per call, the method's name
// and its arguments in decimal ("SetRenderState 27 1", "DrawPrimitiveVB 4 0 6").
#pragma once

#include <string>
#include <vector>

// Starts recording (clearing what was recorded); StopD3dTrace ends it.
void StartD3dTrace();
void StopD3dTrace();
// The lines recorded so far, which are then forgotten.
std::vector<std::string> TakeD3dTrace();

// Appends a line while recording.
void D3dTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
