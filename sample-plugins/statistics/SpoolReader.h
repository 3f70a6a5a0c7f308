#pragma once

#include <QByteArray>
#include <QVector>

// One line of the spool, ending in '\n'. batch is 0 for a broken line: one
// that is not a JSON object naming its batch, such as a line cut short by a
// crash or a full disk, or garbage.
struct SpoolLine
{
    QByteArray text;
    quint64 batch = 0;
};

struct SpoolContent
{
    QVector<SpoolLine> lines; // every line, in file order
    int brokenLines = 0;
};

// Splits the spool's bytes into lines and tells intact records from broken
// ones. Pure: no file, no log, any input.
SpoolContent parseSpool(const QByteArray &bytes);
