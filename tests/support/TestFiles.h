#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

// The whole text of a file, empty when it cannot be read.
QString readTextFile(const QString &path);
// Replaces the file's content; false when it could not be written whole.
bool writeFile(const QString &path, const QByteArray &content);

// The records of a JSON-lines file; lines that are not a JSON object are
// counted in *brokenLines.
QList<QJsonObject> readJsonLines(const QString &path, int *brokenLines = nullptr);

// The "name" of every record, in file order.
QStringList recordNames(const QList<QJsonObject> &records);
