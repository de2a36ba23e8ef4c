// The binary model writer: a loaded model saved as a binary model file of version "M", or "N"
// (the same image packed with LZSS) with CompressSavedModels (engine/base/options.h).
//
// A save brings the model to its rest state (its sets at time 0, its deformed meshes restored),
// writes each object once into a temporary file for its chunk kind, joins the non-empty ones
// behind the header and, only when all of it was written, copies the result over the target.
// The temporary files live in a folder of the save's own under the temporary folder, removed
// when the save ends however it ends, so saves running at once never share a file and a file
// placed in the temporary folder is never written through. A save that fails leaves the target
// as it was.
#pragma once

#include <cstdint>

struct ModelRecord;

// 1 when the file was written whole; 0 when the model has no root frame, the path is null, the
// model holds a track whose end time cannot be counted in whole frames (not finite or past
// 16,777,216), the private folder or any temporary file or the output cannot be written, or
// (packed) the output cannot be read back or packed. The rest-state step and the IK mode 2
// rewrite change the live model either way.
int32_t SaveModelBinary(ModelRecord* model, const char* path);
