#pragma once

// The lock that keeps the registry store's batches (read, decide, write) of
// two launches from interleaving on Windows, where the store is the
// registry itself: the file "registry.lock" in the launcher's private
// configuration folder, locked with LockFileEx. The system frees the lock
// with its holder's handle, a dead holder's too. Needs no Qt, so it can be
// tried alone.
namespace StoreBatchLock {

enum class Outcome {
    Held,
    Busy,       // a live holder kept it for the whole wait
    Unopenable, // no regular file could be opened at the path
};

struct Attempt
{
    Outcome outcome;
    void *handle; // the lock's file while held, else null
    unsigned long error;
};

// Waits at most timeoutMs for the lock.
Attempt acquire(const wchar_t *path, unsigned long timeoutMs);
void release(void *handle);

} // namespace StoreBatchLock
