// The name registry: the global table that maps object names and aliases (the text after a
// name's last blank) to objects, so that loaders can share meshes, textures, frames and
// materials by name.
//
// Entry 0 is reserved (its name is "%"), so a registry index of 0 in an object means "not
// registered". Entries never move within the table: objects keep indices, never pointers. An
// entry whose name starts with a zero byte is free. The table exists between InitEngine and
// ShutdownEngine; names are compared exactly (bytes, case-sensitive).
#pragma once

#include <cstdint>

#include "engine/base/object.h"

struct NameEntry {
  char name[kObjectNameSize];
  char alias[kObjectNameSize];  // the text after the last blank of name; empty without a blank
  EngineObject* object;         // not a counted reference
  int32_t type_id;
};

struct NameRegistryTable {
  NameEntry* entries;  // engine memory; null outside InitEngine .. ShutdownEngine
  int32_t capacity;    // entries allocated
  int32_t count;       // entries in use or freed, from 0 (1 after the reserved entry)
};

extern NameRegistryTable NameRegistry;
extern int32_t NameClashCounter;  // numbers clash suffixes; starts 0, never reset

constexpr int32_t kNameRegistryStartCapacity = 1024;
constexpr int32_t kNameRegistryGrowth = 256;

// Allocates the table with capacity entries, entry 0 reserved; 0 when memory cannot be had.
int32_t CreateNameRegistry(int32_t capacity);
// Frees the table. Objects still holding indices into it are left alone; their later release
// touches no entry of a new table (UnregisterObject checks that the entry is theirs).
void FreeNameRegistry();

// Names the object and registers the name; a name of 64 bytes or more, null or empty changes
// nothing. A name that clashes with a registered one gets "_#n" and the clashing alias, or, with
// AllowDuplicateNames, is cut at its first blank and left unregistered.
void SetObjectName(EngineObject* object, const char* name);
// Registers name for object in the first free entry (or a new one); called by SetObjectName.
// Returns 0 when the table cannot grow (the name is then not registered).
int32_t RegisterName(const char* name, EngineObject* object);
// The first registered object of this type with exactly this name (or alias), with a reference
// added; null when none.
EngineObject* FindObjectByName(const char* name, int32_t type_id);
EngineObject* FindObjectByAlias(const char* alias, int32_t type_id);
// Frees the object's entry; the object's own index is left as it was.
void UnregisterObject(EngineObject* object);
