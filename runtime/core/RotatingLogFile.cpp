/*
 * Appends lines to a log file and, when the next one would push it past the size limit, first
 * shifts it into numbered older copies.
 */
#include "RotatingLogFile.h"

bool RotatingLogFile::open(const QString &filePath)
{
    m_file.setFileName(filePath);
    return m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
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
    return m_file.isOpen() ? m_file.fileName() : QString();
}

void RotatingLogFile::setMaxSize(qint64 bytes)
{
    m_maxSize = bytes;
}

// An empty file is not rotated, so a line longer than the limit is still written. rotate() may
// fail to reopen the file, hence the second isOpen().
bool RotatingLogFile::write(const QByteArray &line)
{
    if (!m_file.isOpen())
        return false;
    // Another launch may share the file, so ask the file system for its size.
    if (m_file.size() > 0 && m_file.size() + line.size() > m_maxSize)
        rotate();
    if (!m_file.isOpen())
        return false;
    return m_file.write(line) == line.size();
}

void RotatingLogFile::flush()
{
    m_file.flush();
}

void RotatingLogFile::rotate()
{
    const QString path = m_file.fileName();
    m_file.close();
    QFile::remove(path + QLatin1Char('.') + QString::number(keptFiles));
    // Counts down so that each target name is free, as QFile::rename() does not overwrite: .1
    // moves to .2 only after .2 has moved to .3.
    for (int n = keptFiles - 1; n >= 1; --n) {
        QFile::rename(path + QLatin1Char('.') + QString::number(n),
                      path + QLatin1Char('.') + QString::number(n + 1));
    }
    QFile::rename(path, path + QStringLiteral(".1"));
    m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
}
