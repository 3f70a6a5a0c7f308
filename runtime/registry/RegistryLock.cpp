#include "RegistryLock.h"

#include "olauncher/PrivateFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QThread>
#include <QtDebug>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int PollIntervalMs = 5;
constexpr qint64 MaxLeftoverBytes = 4096;

bool sameFile(int fd, const QByteArray &path)
{
    struct stat opened;
    struct stat named;
    return fstat(fd, &opened) == 0 && lstat(path.constData(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

QByteArray readAll(int fd)
{
    QByteArray content(int(MaxLeftoverBytes), '\0');
    const ssize_t size = pread(fd, content.data(), size_t(content.size()), 0);
    content.resize(size > 0 ? int(size) : 0);
    return content;
}

// What QLockFile writes: process id, application name, host name.
QByteArray ownerText()
{
    return QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
           QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() + '\n' +
           QSysInfo::machineHostName().toUtf8() + '\n';
}

QString describeLeftover(const QByteArray &content)
{
    const QList<QByteArray> fields = content.split('\n');
    bool isNumber = false;
    const qint64 pid = fields.value(0).toLongLong(&isNumber);
    if (isNumber && pid > 0 && fields.size() >= 3)
        return QStringLiteral("left by process %1, which is gone").arg(pid);
    return QStringLiteral("not a lock");
}

} // namespace

RegistryLock::RegistryLock(const QString &lockFilePath)
    : m_path(lockFilePath)
{}

RegistryLock::~RegistryLock()
{
    release();
}

bool RegistryLock::acquire(int timeoutMs)
{
    if (m_fd >= 0)
        return true;
    const QByteArray path = QFile::encodeName(m_path);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        // Through the gate: a FIFO, a link, a folder or a file of mode 000
        // there is set aside, never waited on.
        const int fd = PrivateFile::openDescriptor(m_path, QIODevice::ReadWrite);
        if (fd < 0) {
            qWarning() << "[REGISTRY] cannot open the store's lock:" << m_path << strerror(errno);
            return false;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // An owner removes the file as it lets go; what it held then is
            // no longer the lock, so try again on the file now at the path.
            if (!sameFile(fd, path)) {
                close(fd);
                continue;
            }
            const QByteArray leftover = readAll(fd);
            if (!leftover.isEmpty()) {
                qWarning().noquote() << "[REGISTRY] taking over the store's lock,"
                                     << describeLeftover(leftover) + QLatin1Char(':') << m_path;
            }
            m_owner = ownerText();
            if (ftruncate(fd, 0) != 0 ||
                pwrite(fd, m_owner.constData(), size_t(m_owner.size()), 0) < 0)
                qWarning() << "[REGISTRY] cannot name the owner in the store's lock:" << m_path;
            m_fd = fd;
            return true;
        }
        const int error = errno;
        close(fd);
        if (error != EWOULDBLOCK) {
            qWarning() << "[REGISTRY] cannot lock the store:" << m_path << strerror(error);
            return false;
        }
        if (waited.elapsed() >= timeoutMs) {
            qWarning() << "[REGISTRY] the store stayed locked by a running process for" << timeoutMs
                       << "ms; its values are not written this time:" << m_path;
            return false;
        }
        QThread::msleep(PollIntervalMs);
    }
}

bool RegistryLock::holdsPath() const
{
    return m_fd >= 0 && sameFile(m_fd, QFile::encodeName(m_path)) && readAll(m_fd) == m_owner;
}

void RegistryLock::release()
{
    if (m_fd < 0)
        return;
    // Removed while still held, so a waiter never takes over a stale name;
    // a file that is no longer ours is another writer's lock and stays.
    if (holdsPath())
        unlink(QFile::encodeName(m_path).constData());
    close(m_fd);
    m_fd = -1;
}
