#include "RotatingLogFile.h"

#include "olauncher/PrivateFile.h"

#include <QDeadlineTimer>
#include <QThread>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Moving aside goes on while another process keeps rotating; give up after a
// few rounds and write where the line lands rather than wait.
constexpr int lockAttempts = 5;
// A launcher stopped in a debugger may hold the lock: logging must not hang
// on it, so after this long the line goes where it is, unrotated, and so do
// all later ones (see RotatingLogFile::makeRoom).
constexpr int lockWaitMs = 2000;

enum class LockResult { Locked, TimedOut, Failed };

void tellSetAside(const QString &note)
{
    if (!note.isEmpty())
        std::fprintf(stderr, "%s\n", note.toLocal8Bit().constData());
}

#ifdef Q_OS_UNIX
// Created 0600 from the start, never readable by others for a moment.
bool openForAppend(QFile &file, const QString &path)
{
    file.setFileName(path);
    QString setAside;
    const bool open = PrivateFile::open(
        file, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered, &setAside);
    // Straight to stderr: a message through Qt would come back to the log.
    tellSetAside(setAside);
    return open;
}

LockResult lockFile(QFile &file)
{
    const QDeadlineTimer deadline(lockWaitMs);
    while (flock(file.handle(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK)
            return LockResult::Failed;
        if (deadline.hasExpired())
            return LockResult::TimedOut;
        QThread::msleep(1);
    }
    return LockResult::Locked;
}

void unlockFile(QFile &file)
{
    flock(file.handle(), LOCK_UN);
}

// False once another process has moved the file aside (or removed it).
bool isStillAt(QFile &file, const QString &path)
{
    struct stat open;
    struct stat named;
    return fstat(file.handle(), &open) == 0 &&
           stat(QFile::encodeName(path).constData(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

// The open file still has a name (it may have been removed by a rotation
// elsewhere) and has room for `bytes` more.
bool hasRoom(QFile &file, qint64 bytes, qint64 maxSize)
{
    struct stat st;
    return fstat(file.handle(), &st) == 0 && st.st_nlink > 0 &&
           (st.st_size == 0 || st.st_size + bytes <= maxSize);
}

void makePrivate(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (lstat(native.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        (st.st_mode & 077) != 0)
        chmod(native.constData(), 0600);
}
#else
bool openForAppend(QFile &file, const QString &path)
{
    file.setFileName(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
}

// Elsewhere an open file cannot be renamed, so only one process rotates.
LockResult lockFile(QFile &)
{
    return LockResult::Locked;
}

void unlockFile(QFile &) {}

bool isStillAt(QFile &, const QString &)
{
    return true;
}

bool hasRoom(QFile &file, qint64 bytes, qint64 maxSize)
{
    return file.size() == 0 || file.size() + bytes <= maxSize;
}

void makePrivate(const QString &) {}
#endif

} // namespace

bool RotatingLogFile::open(const QString &filePath)
{
    m_path = filePath;
    m_rotationGivenUp = false;
    m_rotationGivenUpUntold = false;
    for (int n = 1; n <= keptFiles; ++n)
        makePrivate(keptFilePath(n));
    return reopen();
}

void RotatingLogFile::close()
{
    m_file.close();
}

bool RotatingLogFile::isOpen() const
{
    return m_file.isOpen();
}

QString RotatingLogFile::filePath() const
{
    return m_file.isOpen() ? m_path : QString();
}

void RotatingLogFile::setMaxSize(qint64 bytes)
{
    m_maxSize = bytes;
}

bool RotatingLogFile::write(const QByteArray &line)
{
    if (!m_file.isOpen())
        return false;
    if (!hasRoom(m_file, line.size(), m_maxSize))
        makeRoom(line.size());
    return m_file.isOpen() && m_file.write(line) == line.size();
}

bool RotatingLogFile::takeRotationGivenUp()
{
    const bool untold = m_rotationGivenUpUntold;
    m_rotationGivenUpUntold = false;
    return untold;
}

void RotatingLogFile::flush()
{
    m_file.flush();
}

bool RotatingLogFile::reopen()
{
    m_file.close();
    return openForAppend(m_file, m_path);
}

// Measured again under the lock: another launch may have rotated or written
// since this one looked.
void RotatingLogFile::makeRoom(qint64 bytes)
{
    // One wait per process: a lock held that long may be held for good, and
    // every later line waiting as long would stall the launcher.
    if (m_rotationGivenUp || !lockCurrentFile()) {
        // Nothing is moved aside without the lock, but no line goes into a
        // file that is gone.
        if (m_file.isOpen() && !isStillAt(m_file, m_path))
            reopen();
        return;
    }
    const qint64 size = m_file.size();
    if (size > 0 && size + bytes > m_maxSize)
        rotate();
    if (m_file.isOpen())
        unlockFile(m_file);
}

// Locks the file the name leads to, following it when another process has
// moved it aside. False when no lock could be had.
bool RotatingLogFile::lockCurrentFile()
{
    for (int attempt = 0; attempt < lockAttempts; ++attempt) {
        const LockResult result = lockFile(m_file);
        if (result == LockResult::TimedOut) {
            m_rotationGivenUp = true;
            m_rotationGivenUpUntold = true;
        }
        if (result != LockResult::Locked)
            return false;
        if (isStillAt(m_file, m_path))
            return true;
        unlockFile(m_file);
        if (!reopen())
            return false;
    }
    return false;
}

QString RotatingLogFile::keptFilePath(int n) const
{
    return m_path + QLatin1Char('.') + QString::number(n);
}

// Runs under the lock of the file being moved aside, so no other process
// rotates until the new file is in place.
void RotatingLogFile::rotate()
{
    // Only the log's own files move on or go: anything else found among
    // them is set aside first, never removed. The warning goes straight to
    // stderr: through Qt it would come back to the log being rotated.
    QString setAside;
    PrivateFile::removeOwn(keptFilePath(keptFiles), &setAside);
    tellSetAside(setAside);
    for (int n = keptFiles - 1; n >= 1; --n) {
        const bool clear = PrivateFile::clearWay(keptFilePath(n), PrivateFile::Shape::RegularFile,
                                                 &setAside);
        tellSetAside(setAside);
        if (clear)
            QFile::rename(keptFilePath(n), keptFilePath(n + 1));
    }
    QFile::rename(m_path, keptFilePath(1));
    reopen();
}
