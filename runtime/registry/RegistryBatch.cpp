/*
 * Keeps a RegistryStore batch open for the object's lifetime.
 */
#include "olauncher/RegistryBatch.h"

#include "RegistryStore.h"

RegistryBatch::RegistryBatch()
{
    RegistryStore::beginBatch();
}

RegistryBatch::~RegistryBatch()
{
    RegistryStore::endBatch();
}
