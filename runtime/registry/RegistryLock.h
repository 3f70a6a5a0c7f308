#pragma once

#include <QByteArray>
#include <QString>

// The lock that serialises writers of the registry store between processes:
// the file "<store>.lock", held with flock() so that a dead owner's lock
// frees itself. While held it names its owner the way QLockFile does (and
// QLockFile takes the same flock), so a QSettings writer of the same store
// waits for it and is waited for.
class RegistryLock
{
public:
    explicit RegistryLock(const QString &lockFilePath);
    ~RegistryLock();
    RegistryLock(const RegistryLock &) = delete;
    RegistryLock &operator=(const RegistryLock &) = delete;

    // Waits at most timeoutMs for a live owner. A file left behind by an owner
    // that is gone, or that is no lock at all, is taken over at once with a
    // warning. False, with a warning, when the lock cannot be had.
    bool acquire(int timeoutMs);
    void release();
    bool isHeld() const { return m_fd >= 0; }
    // Held, still the file at the lock's path, and still naming this owner.
    // A QSettings writer's QLockFile creates its file before it locks it and
    // closes it before removing it; a lock taken in either gap is shared
    // with, or lost to, that writer and no longer keeps anyone out.
    bool holdsPath() const;

private:
    QString m_path;
    int m_fd = -1;
    QByteArray m_owner; // what this lock wrote into its file
};
