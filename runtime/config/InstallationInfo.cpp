#include "olauncher/InstallationInfo.h"

#include <QFile>
#include <QSettings>
#include <QStringList>

namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// The commas of a value as written, outside quotes and escapes, each with
// the blanks around it that QSettings drops.
QStringList commaSeparators(const QString &value)
{
    QStringList separators;
    bool quoted = false;
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\')) {
            ++i;
        } else if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (!quoted && c == QLatin1Char(';')) {
            break; // a comment follows
        } else if (!quoted && c == QLatin1Char(',')) {
            int from = i;
            int to = i + 1;
            while (from > 0 && isBlank(value.at(from - 1)))
                --from;
            while (to < value.size() && isBlank(value.at(to)))
                ++to;
            separators.append(value.mid(from, to - from));
        }
    }
    return separators;
}

// The separators of the last "key=" line of [section]. Read as Latin-1, as
// QSettings reads a file without a codec; only the ASCII marks matter here.
QStringList separatorsInFile(const QString &filePath, const QString &section, const QString &key)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return QStringList();
    QStringList separators;
    QString current;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromLatin1(raw).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            current = line.mid(1, line.indexOf(QLatin1Char(']')) - 1).trimmed();
            continue;
        }
        const int equals = line.indexOf(QLatin1Char('='));
        if (current == section && equals > 0 && line.left(equals).trimmed() == key)
            separators = commaSeparators(line.mid(equals + 1));
    }
    return separators;
}

// QSettings reads "name=Orvane, Inc." as a list of two; the file means one
// text, so the items are joined again with the separators written between them.
QString textOf(const QSettings &settings, const QString &filePath, const QString &section,
               const QString &key)
{
    const QVariant value = settings.value(section + QLatin1Char('/') + key);
    if (value.userType() != QMetaType::QStringList && value.userType() != QMetaType::QVariantList)
        return value.toString();
    const QStringList items = value.toStringList();
    const QStringList separators = separatorsInFile(filePath, section, key);
    if (items.isEmpty() || separators.size() != items.size() - 1)
        return items.join(QStringLiteral(", "));
    QString text = items.first();
    for (int i = 1; i < items.size(); ++i)
        text += separators.at(i - 1) + items.at(i);
    return text;
}

} // namespace

InstallationInfo readInstallationInfo(const QString &filePath)
{
    const QSettings settings(filePath, QSettings::IniFormat);
    const QString section = QStringLiteral("Info");
    return {textOf(settings, filePath, section, QStringLiteral("name")),
            textOf(settings, filePath, section, QStringLiteral("version"))};
}
