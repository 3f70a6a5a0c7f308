#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

// A private HOME and XDG folders for one test, so launchers it starts and
// plugins it loads share nothing with the machine or with other tests.
class TestDirs
{
public:
    TestDirs();

    bool isValid() const;
    QString path(const QString &relative) const;

    QString dataHome() const;
    QString launcherLog() const;
    QString spoolFile() const;

    // The current environment with HOME and XDG_* pointing here.
    QProcessEnvironment environment() const;
    // Points this process's HOME and XDG_* here.
    void applyToThisProcess() const;

private:
    QTemporaryDir m_root;
};
