#include "SpoolReader.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {

quint64 batchOf(const QByteArray &line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return 0;
    bool ok = false;
    const quint64 batch =
        document.object().value(QStringLiteral("batch")).toString().toULongLong(&ok);
    return ok ? batch : 0;
}

} // namespace

SpoolContent parseSpool(const QByteArray &bytes)
{
    SpoolContent content;
    int begin = 0;
    while (begin < bytes.size()) {
        int end = bytes.indexOf('\n', begin);
        if (end < 0)
            end = bytes.size();
        SpoolLine line;
        line.text = bytes.mid(begin, end - begin);
        begin = end + 1;
        if (line.text.trimmed().isEmpty())
            continue;
        // A last line without its '\n' still counts when it is a whole
        // record: only the end of line was lost.
        line.batch = batchOf(line.text);
        line.text.append('\n');
        if (line.batch == 0)
            ++content.brokenLines;
        content.lines.append(line);
    }
    return content;
}
