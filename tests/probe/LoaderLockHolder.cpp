// Opened by a probe on a thread of its own: its constructor runs while the
// dynamic loader holds its lock, and never returns, so the lock stays taken
// for the rest of the process. A crash handler that asks the loader anything
// would wait for ever.

#include <fcntl.h>
#include <unistd.h>

namespace {

__attribute__((constructor)) void holdTheLoaderLock()
{
    const int fd = open("loader-held", O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0)
        close(fd);
    for (;;)
        pause();
}

} // namespace
