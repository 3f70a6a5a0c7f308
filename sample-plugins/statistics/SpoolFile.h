#pragma once

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QString>

// The statistics spool: one JSON object per line, each carrying the batch it
// belongs to as text under "batch". Not thread-safe; SpoolQueue runs every
// operation on it one at a time.
class SpoolFile
{
public:
    explicit SpoolFile(const QString &path);

    QString path() const;

    // Appends complete lines (each ending in '\n'). A line left unfinished
    // by an earlier crash is ended first, so it cannot swallow the new one.
    bool append(const QByteArray &lines);

    // The lines of every batch in the spool, by batch, in file order.
    QMap<quint64, QByteArray> readBatches() const;

    // Drops the lines of the given batches; every other line stays as it is.
    bool removeBatches(const QSet<quint64> &batches);

private:
    QString m_path;
};
