#pragma once

#include <QString>
#include <QVariantMap>

// One command line as the launcher understands it: an orvane:// link
// ("orvane://<action>/<target>?<query>"), an option ("--name[=value]") or
// any other text.
struct ParsedCommandLine
{
    enum class Kind { Link, Option, Text };

    Kind kind = Kind::Text;
    QString action;
    QString target;
    QVariantMap query;
};

ParsedCommandLine parseCommandLine(const QString &commandLine);

QString kindName(ParsedCommandLine::Kind kind);
