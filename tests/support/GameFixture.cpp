/*
 * Writes shell scripts that stand for games and reads back the traces they leave. Script and test
 * speak through files beside the script, whose paths all derive from markerOf(), so the folder is
 * the one thing the object stores. A test writes a script, has it started, looks at markerLines()
 * or processOf(), then calls release(). Desktop entries are written independently of this.
 */
#include "GameFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

GameFixture::GameFixture(const QString &folder)
    : m_folder(folder)
{
    QDir().mkpath(folder);
}

QString GameFixture::writeScript(const QString &name, int exitCode) const
{
    const QString path = m_folder + QLatin1Char('/') + name + QStringLiteral(".sh");
    const QString marker = markerOf(path);
    // '>' keeps the process id of the latest run, while '>>' gathers a line for each run. 600
    // rounds of 0.1 seconds make up the minute's limit.
    const QString text = QStringLiteral("#!/bin/sh\n"
                                        "echo $$ > '%1.pid'\n"
                                        "echo \"$PWD|$*|${QTWEBENGINEPROCESS_PATH:-}\" >> '%1'\n"
                                        "i=0\n"
                                        "while [ ! -e '%1.release' ] && [ $i -lt 600 ]; do\n"
                                        "    sleep 0.1; i=$((i+1))\n"
                                        "done\n"
                                        "exit %2\n")
                             .arg(marker)
                             .arg(exitCode);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) != text.toUtf8().size())
        return QString();
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QString GameFixture::markerOf(const QString &scriptPath) const
{
    return scriptPath + QStringLiteral(".marker");
}

QStringList GameFixture::markerLines(const QString &scriptPath) const
{
    QFile file(markerOf(scriptPath));
    if (!file.open(QIODevice::ReadOnly))
        return QStringList();
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

qint64 GameFixture::processOf(const QString &scriptPath) const
{
    QFile file(markerOf(scriptPath) + QStringLiteral(".pid"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // Text that is no number gives 0 as well, the same as a missing file.
    return file.readAll().trimmed().toLongLong();
}

bool GameFixture::release(const QString &scriptPath) const
{
    QFile file(markerOf(scriptPath) + QStringLiteral(".release"));
    // The script tests for existence alone, so an empty file will do. It stays there, and a later
    // run of the same script ends without waiting.
    return file.open(QIODevice::WriteOnly);
}

bool GameFixture::writeDesktopEntry(const QString &dataHome, const QString &fileName,
                                    const QStringList &keyLines)
{
    const QString folder = dataHome + QStringLiteral("/applications");
    // Made from the full file path because fileName may name a subfolder: "games/a.desktop" needs
    // applications/games.
    QDir().mkpath(QFileInfo(folder + QLatin1Char('/') + fileName).path());
    QFile file(folder + QLatin1Char('/') + fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QStringList lines{QStringLiteral("[Desktop Entry]")};
    if (!keyLines.join(QLatin1Char('\n')).contains(QStringLiteral("Type=")))
        lines.append(QStringLiteral("Type=Application"));
    lines.append(keyLines);
    const QByteArray bytes = lines.join(QLatin1Char('\n')).toUtf8() + '\n';
    return file.write(bytes) == bytes.size();
}
