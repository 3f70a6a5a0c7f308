/*
 * Builds a throwaway folder tree for one test and points HOME and the XDG variables at it. One
 * table pairs each variable with its subfolder: the constructor creates the folders from it, and
 * environment() and applyToThisProcess() export the same pairs, the first for a child process, the
 * second for the running one.
 */
#include "TestDirs.h"

#include <QDir>
#include <QFile>

namespace {

const char *const folderVariables[][2] = {
    {"HOME", "home"},
    {"XDG_DATA_HOME", "data"},
    {"XDG_CONFIG_HOME", "config"},
    {"XDG_CACHE_HOME", "cache"},
    {"XDG_RUNTIME_DIR", "runtime"},
};

} // namespace

TestDirs::TestDirs()
{
    for (const auto &folder : folderVariables)
        QDir().mkpath(path(QString::fromLatin1(folder[1])));
    // The launcher keeps its lock and command socket only in a private folder.
    QFile::setPermissions(path(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool TestDirs::isValid() const
{
    return m_root.isValid();
}

QString TestDirs::path(const QString &relative) const
{
    return m_root.filePath(relative);
}

QString TestDirs::dataHome() const
{
    return path(QStringLiteral("data"));
}

QString TestDirs::launcherLog() const
{
    return dataHome() + QStringLiteral("/orvane/logs/orvane.log");
}

QString TestDirs::spoolFile() const
{
    return dataHome() + QStringLiteral("/orvane/statistics/spool.jsonl");
}

QProcessEnvironment TestDirs::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // insert() replaces an inherited value, while the other system variables, such as PATH, still
    // reach the child process.
    for (const auto &folder : folderVariables)
        environment.insert(QString::fromLatin1(folder[0]), path(QString::fromLatin1(folder[1])));
    return environment;
}

void TestDirs::applyToThisProcess() const
{
    for (const auto &folder : folderVariables)
        qputenv(folder[0], QFile::encodeName(path(QString::fromLatin1(folder[1]))));
}
