/*
 * Adds lines to the spool, reads them back grouped by batch, and drops batches by rewriting the
 * file. Reading and dropping both load the whole file and split it with parseSpool, but a partial
 * read is still used by readBatches and makes removeBatches give up. Only the path is kept between
 * calls, so each call works from what is on disk.
 */
#include "SpoolFile.h"

#include "SpoolReader.h"

#include <olauncher/PrivateFile.h>

#include <QDebug>
#include <QFile>
#include <QFileInfo>

namespace {

// False when the spool could not be read to its end.
bool readSpool(const QString &path, QByteArray *bytes)
{
    QFile file(path);
    if (!PrivateFile::open(file, QIODevice::ReadOnly))
        return false;
    *bytes = file.readAll();
    // readAll gives no sign of failure itself; on an error, bytes may hold just the first part.
    return file.error() == QFileDevice::NoError;
}

void warnAboutBrokenLines(const QString &path, const SpoolContent &content)
{
    if (content.brokenLines > 0)
        qWarning() << "[STATS] skipped broken lines in the spool:" << content.brokenLines << path;
}

} // namespace

SpoolFile::SpoolFile(const QString &path)
    : m_path(path)
{}

QString SpoolFile::path() const
{
    return m_path;
}

bool SpoolFile::append(const QByteArray &lines)
{
    if (!PrivateFile::ensureFolder(QFileInfo(m_path).absolutePath()))
        return false;
    QFile file(m_path);
    // Unbuffered: a short write shows at once and is taken back below.
    if (!PrivateFile::open(file, QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    const qint64 sizeBefore = file.size();
    QByteArray text;
    // With 120 bytes in the file, this reads byte 119, which leaves the position at the end again.
    if (sizeBefore > 0 && file.seek(sizeBefore - 1) && file.read(1) != "\n")
        text.append('\n');
    text.append(lines);
    if (file.write(text) == text.size())
        return true;
    // Cuts off the added '\n' too, as the size was taken before it.
    file.resize(sizeBefore);
    return false;
}

QMap<quint64, QByteArray> SpoolFile::readBatches() const
{
    QByteArray bytes;
    // A spool not yet created also fails to open, but is simply empty and earns no warning.
    if (!readSpool(m_path, &bytes) && QFile::exists(m_path))
        qWarning() << "[STATS] could not read the whole spool:" << m_path;
    const SpoolContent content = parseSpool(bytes);
    warnAboutBrokenLines(m_path, content);
    QMap<quint64, QByteArray> batches;
    for (const SpoolLine &line : content.lines) {
        if (line.batch != 0)
            batches[line.batch].append(line.text);
    }
    return batches;
}

bool SpoolFile::removeBatches(const QSet<quint64> &batches)
{
    if (!QFile::exists(m_path))
        return true;
    // Rewriting from a partial read would throw away the unsent rest.
    QByteArray bytes;
    if (!readSpool(m_path, &bytes))
        return false;
    QByteArray kept;
    for (const SpoolLine &line : parseSpool(bytes).lines) {
        if (line.batch == 0 || !batches.contains(line.batch))
            kept.append(line.text);
    }
    // Blank lines are gone from kept, and a last line that lacked its '\n' now has one.
    return PrivateFile::replaceWhole(m_path, kept);
}
