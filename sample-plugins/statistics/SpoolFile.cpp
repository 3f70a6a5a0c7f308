#include "SpoolFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

// False when the spool could not be read to its end.
bool readLines(const QString &path, QList<QByteArray> *lines)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        if (file.error() != QFileDevice::NoError)
            return false;
        if (!line.endsWith('\n'))
            line.append('\n');
        lines->append(line);
    }
    return true;
}

// The batch a spool line names, 0 when it names none.
quint64 batchOf(const QByteArray &line)
{
    const QJsonObject record = QJsonDocument::fromJson(line).object();
    return record.value(QStringLiteral("batch")).toString().toULongLong();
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
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath()))
        return false;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append))
        return false;
    QByteArray text;
    if (file.size() > 0 && file.seek(file.size() - 1) && file.read(1) != "\n")
        text.append('\n');
    text.append(lines);
    return file.write(text) == text.size() && file.flush();
}

QMap<quint64, QByteArray> SpoolFile::readBatches() const
{
    QMap<quint64, QByteArray> batches;
    QList<QByteArray> lines;
    readLines(m_path, &lines);
    for (const QByteArray &line : lines) {
        const quint64 batch = batchOf(line);
        if (batch != 0)
            batches[batch].append(line);
    }
    return batches;
}

bool SpoolFile::removeBatches(const QSet<quint64> &batches)
{
    if (!QFile::exists(m_path))
        return true;
    // Rewriting from a partial read would throw away the unsent rest.
    QList<QByteArray> lines;
    if (!readLines(m_path, &lines))
        return false;
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (const QByteArray &line : lines) {
        if (!batches.contains(batchOf(line)))
            file.write(line);
    }
    return file.commit();
}
