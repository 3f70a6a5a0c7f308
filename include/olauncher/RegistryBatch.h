#pragma once

#include "OLauncherExport.h"

// Groups the registry reads and writes of one task into a single update of
// the store: while a batch lives, OLauncher::registryValue and
// saveRegistryValue of this process work on one copy of the store, read under
// its lock, and the store is written once when the batch ends, and not at
// all when no value changed. Another launch doing the same waits for it
// (briefly) and then sees its values. Batches nest; the outermost one writes.
class OLAUNCHER_EXPORT RegistryBatch
{
public:
    RegistryBatch();
    ~RegistryBatch();
    RegistryBatch(const RegistryBatch &) = delete;
    RegistryBatch &operator=(const RegistryBatch &) = delete;
};
