#pragma once

// Shared by the fuzz targets: quiet logging and scratch files for the
// parsers that read a file.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>

inline QByteArray fuzzBytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), int(size));
}

// Millions of warnings about malformed input would only slow the run.
inline void silenceQtMessages()
{
    static const bool silenced = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        return true;
    }();
    Q_UNUSED(silenced);
}

// Writes the input to a fresh file of this process's scratch folder and
// returns its path. Every input gets a new name: QSettings caches a file by
// name and would not notice a rewrite within the same clock tick.
inline QString scratchFileWith(const QByteArray &bytes)
{
    static QTemporaryDir folder;
    static quint64 counter = 0;
    const QString path = folder.filePath(QString::number(++counter));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}
