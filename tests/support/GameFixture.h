#pragma once

#include <QString>
#include <QStringList>

// Games for library tests: a small shell script that stands for a game, and
// the desktop entry that makes the desktop know it.
//
// The script writes its process id to "<marker>.pid", appends one line
// "<working folder>|<arguments>|<$QTWEBENGINEPROCESS_PATH>" to its marker
// file, then waits until the file "<marker>.release" exists (at most a
// minute), so a test can see the game running, and ends with exitCode.
class GameFixture
{
public:
    explicit GameFixture(const QString &folder);

    // Writes <folder>/<name>.sh; returns its path.
    QString writeScript(const QString &name, int exitCode = 0) const;
    QString markerOf(const QString &scriptPath) const;
    QStringList markerLines(const QString &scriptPath) const;
    // The process id the script last wrote, 0 when none.
    qint64 processOf(const QString &scriptPath) const;
    // Lets a waiting script end.
    bool release(const QString &scriptPath) const;

    // <dataHome>/applications/<fileName> with the given keys after
    // [Desktop Entry]; Type=Application unless keys give another.
    static bool writeDesktopEntry(const QString &dataHome, const QString &fileName,
                                  const QStringList &keyLines);

private:
    QString m_folder;
};
