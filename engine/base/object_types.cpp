// The dispatch table of ReleaseObject and DrawObject: one row per type that has a destroy or a
// draw routine. A type joins by adding its row here (and its header above); the order of the
// rows does not matter.
#include "engine/base/object.h"

const ObjectTypeRow kObjectTypeRows[] = {
    {0, nullptr, nullptr},  // placeholder so the table is never empty; id 0 is no type
};

const int kObjectTypeRowCount = sizeof(kObjectTypeRows) / sizeof(kObjectTypeRows[0]);
