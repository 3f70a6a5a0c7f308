#include "SpoolFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

QList<QByteArray> readLines(const QString &path)
{
    QList<QByteArray> lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        if (!line.endsWith('\n'))
            line.append('\n');
        lines.append(line);
    }
    return lines;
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
    const QList<QByteArray> lines = readLines(m_path);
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
    const QList<QByteArray> lines = readLines(m_path);
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (const QByteArray &line : lines) {
        if (!batches.contains(batchOf(line)))
            file.write(line);
    }
    return file.commit();
}
