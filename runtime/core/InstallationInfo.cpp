/*
 * Reads the name and version from the [Info] section of an INI text, following the current section
 * through the lines that splitIniText() returns. If a key occurs twice, the later value wins.
 */
#include "olauncher/InstallationInfo.h"

#include "IniText.h"

#include <QFile>

InstallationInfo parseInstallationInfo(const QByteArray &text)
{
    InstallationInfo info;
    QString section;
    for (const IniLine &line : splitIniText(text)) {
        if (line.kind == IniLine::Section)
            section = line.section;
        else if (line.kind == IniLine::Invalid && line.text.startsWith(QLatin1Char('[')))
            section.clear(); // a broken header: the lines below belong to no known section
        if (line.kind != IniLine::Entry || section != QLatin1String("Info"))
            continue;
        if (line.key == QLatin1String("name"))
            info.name = unquotedIniValue(line.value);
        else if (line.key == QLatin1String("version"))
            info.version = unquotedIniValue(line.value);
    }
    return info;
}

InstallationInfo readInstallationInfo(const QString &filePath)
{
    // A file that cannot be opened gives the same result as a text without an [Info] section: a
    // default InstallationInfo.
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return InstallationInfo();
    return parseInstallationInfo(file.readAll());
}
