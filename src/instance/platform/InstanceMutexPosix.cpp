#include "InstanceMutex.h"

#include "olauncher/PrivateFile.h"
#include "olauncher/RuntimePaths.h"

#include <QFile>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <list>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

struct InstanceLockFile
{
    int fd;
};

namespace {

thread_local DWORD lastError = ERROR_SUCCESS;

// Handles belong to the process, as kernel handles do: the lock's handle is
// kept until the process ends and never closed, which must not count as a
// leak. A list keeps each element's address for its handle's whole life.
std::list<InstanceLockFile> &openHandles()
{
    static std::list<InstanceLockFile> handles;
    return handles;
}

QString lockFilePath(const QString &folder, const QString &name)
{
    return folder + QLatin1Char('/') + RuntimePaths::instanceLockFileName(name);
}

DWORD errorFromErrno(int error)
{
    return error == EWOULDBLOCK ? ERROR_ALREADY_EXISTS : DWORD(error);
}

// A lock on a file that no longer has the lock's name keeps nobody out.
bool stillNamed(int fd, const QByteArray &path)
{
    struct stat opened;
    struct stat named;
    return fstat(fd, &opened) == 0 && lstat(path.constData(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// Turns at the lock when its file is set aside or replaced under us.
constexpr int LockAttempts = 5;

} // namespace

HANDLE CreateMutexW(void *securityAttributes, BOOL, LPCWSTR name)
{
    const QString folder = RuntimePaths::privateRuntimeDirectory();
    if (securityAttributes || !name || folder.isEmpty()) {
        lastError = DWORD(EINVAL);
        return nullptr;
    }

    const QString path = lockFilePath(folder, QString::fromWCharArray(name));
    const QByteArray native = QFile::encodeName(path);
    for (int attempt = 0; attempt < LockAttempts; ++attempt) {
        // Through the gate: whatever else stands at the lock's path (a FIFO,
        // a link, a folder, a file of mode 000 or of another user) is set
        // aside with a warning, and the lock is a fresh file of ours, so a
        // second launch never takes a lock of its own. Close-on-exec: a
        // restarted launcher must not inherit the old lock.
        const int fd = PrivateFile::openDescriptor(path, QIODevice::ReadWrite);
        if (fd < 0) {
            lastError = DWORD(errno);
            return nullptr;
        }
        lastError = flock(fd, LOCK_EX | LOCK_NB) == 0 ? ERROR_SUCCESS : errorFromErrno(errno);
        if (lastError == ERROR_SUCCESS && !stillNamed(fd, native)) {
            close(fd);
            continue;
        }
        // Like a mutex that already exists, a lock held elsewhere still gives a handle.
        if (lastError != ERROR_SUCCESS && lastError != ERROR_ALREADY_EXISTS) {
            close(fd);
            return nullptr;
        }
        openHandles().push_back(InstanceLockFile{fd});
        return &openHandles().back();
    }
    lastError = DWORD(EAGAIN);
    return nullptr;
}

bool instanceLockHeldElsewhere(LPCWSTR name)
{
    const QString folder = RuntimePaths::existingPrivateRuntimeDirectory();
    if (!name || folder.isEmpty())
        return false;
    const QByteArray path = QFile::encodeName(lockFilePath(folder, QString::fromWCharArray(name)));
    // Only looks: never blocks on a FIFO, never follows a link, sets nothing
    // aside (the lock step does that, once there is a log to say so).
    const int fd = open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        return false;
    }
    // A shared lock conflicts only with the holder's exclusive one, and is
    // given back at once. A launch taking its lock in these microseconds
    // finds it held and waits as a second launch, which takes the lock
    // over when no launcher comes to listen.
    const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}

DWORD GetLastError()
{
    return lastError;
}

BOOL CloseHandle(HANDLE handle)
{
    if (!handle)
        return 0;
    const int result = close(handle->fd);
    openHandles().remove_if([handle](const InstanceLockFile &open) { return &open == handle; });
    return result == 0 ? 1 : 0;
}
