#pragma once

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QString>

// The statistics spool: one JSON object per line, each carrying the batch it
// belongs to as text under "batch". The file is 0600 in a 0700 folder. Not
// thread-safe; SpoolQueue runs every operation on it one at a time.
class SpoolFile
{
public:
    explicit SpoolFile(const QString &path);

    QString path() const;

    // Appends complete lines (each ending in '\n'). A line left unfinished
    // by an earlier crash is ended first, so it cannot swallow the new one.
    // A write that does not go through whole (a full disk) is taken back,
    // so it leaves no half line behind.
    bool append(const QByteArray &lines);

    // The lines of every intact record in the spool, by batch, in file
    // order. Broken lines are skipped with a warning.
    QMap<quint64, QByteArray> readBatches() const;

    // Drops the lines of the given batches; every other line, broken ones
    // included, stays as it is. Nothing is rewritten unless the whole spool
    // could be read.
    bool removeBatches(const QSet<quint64> &batches);

private:
    QString m_path;
};
