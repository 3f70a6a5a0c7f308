#pragma once

#include <QFile>
#include <QString>

// An append-only file that moves itself aside once it reaches a size:
// name -> name.1 -> name.2 ... keeping a fixed number of old files.
// Lines go straight to the file, so a crash loses none of them.
//
// Several launches may share the file. A line that fits goes straight into
// the file this process has open. One that does not is written after taking
// a lock on the file the name leads to (following it when another process
// has moved it aside) and measuring again, so exactly one process rotates; a
// file removed by rotations elsewhere is left for the current one, so no
// line goes into a file that is gone. The lock is waited for a bounded time,
// once: after a wait that timed out the process appends without rotating.
// The files are this user's alone (0600).
// Not thread-safe; the caller serialises access.
class RotatingLogFile
{
public:
    bool open(const QString &filePath);
    void close();
    bool isOpen() const;
    QString filePath() const;

    void setMaxSize(qint64 bytes);
    // False when the line could not be written.
    bool write(const QByteArray &line);
    void flush();
    // True once, after the wait for the lock timed out and rotating stopped.
    bool takeRotationGivenUp();

    static constexpr qint64 defaultMaxSize = 4 * 1024 * 1024;
    static constexpr int keptFiles = 3;

private:
    bool reopen();
    void makeRoom(qint64 bytes);
    bool lockCurrentFile();
    void rotate();
    QString keptFilePath(int n) const;

    QString m_path;
    QFile m_file;
    qint64 m_maxSize = defaultMaxSize;
    bool m_rotationGivenUp = false;
    bool m_rotationGivenUpUntold = false;
};
