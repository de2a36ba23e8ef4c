// Model loading: a model descriptor (path, or .x text in memory) made into a loaded model record.
// The first four bytes of the file choose the reader: "OBJ" and a version letter a binary model
// (before "K" the old reader, from "K" the new, "N" compressed), anything else .x text. New
// models hang under SceneFrame.
#pragma once

struct ModelRecord;

// A new record (MemAlloc'd copy of the descriptor with its root frame and sets), or null with
// nothing kept when the file is missing, its version refused, or the reader fails or gives no
// root frame. Frame names take prefix. Called by the model cache.
ModelRecord* LoadModel(const ModelRecord* descriptor, const char* prefix);
