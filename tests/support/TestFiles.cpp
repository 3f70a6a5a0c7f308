/*
 * Reads and writes whole files for tests, and turns JSON-lines text into records whose names can
 * then be listed.
 */
#include "TestFiles.h"

#include <QFile>
#include <QJsonDocument>
#include <QStringList>

QString readTextFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

QList<QJsonObject> readJsonLines(const QString &path, int *brokenLines)
{
    QList<QJsonObject> records;
    int broken = 0;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (const QByteArray &line : lines) {
            // The newline that ends the last record leaves an empty piece after it, which is no
            // broken line. The lines {"a":1} and [2] give one record and one broken line, since an
            // array is valid JSON but no object.
            if (line.isEmpty())
                continue;
            const QJsonDocument document = QJsonDocument::fromJson(line);
            if (document.isObject())
                records.append(document.object());
            else
                ++broken;
        }
    }
    if (brokenLines)
        *brokenLines = broken;
    return records;
}

QStringList recordNames(const QList<QJsonObject> &records)
{
    QStringList names;
    // A record without a string "name" adds an empty string, so positions still match the records.
    for (const QJsonObject &record : records)
        names.append(record.value(QStringLiteral("name")).toString());
    return names;
}
