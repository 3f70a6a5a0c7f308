/*
 * Sorts a command line into link, option or other text and takes links apart. The trimmed text is
 * tried as a link first, then for a leading dash. Action, target and query are filled for links
 * only; an option's name and value are not split.
 */
#include "CommandLineParser.h"

#include <QUrl>
#include <QUrlQuery>

namespace {

const QString linkScheme = QStringLiteral("orvane");

// "orvane://play/42" has the action as host; "orvane:play/42" has it as the
// first path segment. Both are accepted, the first is what links carry.
bool fillLink(const QUrl &url, ParsedCommandLine &parsed)
{
    QString path = url.path(QUrl::FullyDecoded);
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);

    if (!url.host().isEmpty()) {
        parsed.action = url.host();
        parsed.target = path;
    } else {
        // "play/42" has its slash at 4: action "play", target "42". Without a slash, left(-1)
        // returns the whole path as the action.
        const int slash = path.indexOf(QLatin1Char('/'));
        parsed.action = path.left(slash);
        parsed.target = slash < 0 ? QString() : path.mid(slash + 1);
    }
    if (parsed.action.isEmpty())
        return false;

    const QUrlQuery query(url);
    const auto items = query.queryItems(QUrl::FullyDecoded);
    // A key given twice keeps its last value, as insert replaces.
    for (const auto &item : items)
        parsed.query.insert(item.first, item.second);
    return true;
}

} // namespace

ParsedCommandLine parseCommandLine(const QString &commandLine)
{
    ParsedCommandLine parsed;
    const QString text = commandLine.trimmed();

    const QUrl url(text, QUrl::TolerantMode);
    if (url.isValid() && url.scheme().compare(linkScheme, Qt::CaseInsensitive) == 0) {
        // A link without an action falls back to the default result, whose kind is Text.
        if (fillLink(url, parsed))
            parsed.kind = ParsedCommandLine::Kind::Link;
        else
            parsed = ParsedCommandLine();
        return parsed;
    }
    if (text.startsWith(QLatin1Char('-')))
        parsed.kind = ParsedCommandLine::Kind::Option;
    return parsed;
}

QString kindName(ParsedCommandLine::Kind kind)
{
    switch (kind) {
    case ParsedCommandLine::Kind::Link:
        return QStringLiteral("link");
    case ParsedCommandLine::Kind::Option:
        return QStringLiteral("option");
    case ParsedCommandLine::Kind::Text:
        break;
    }
    return QStringLiteral("text");
}
