#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Runs a command to its end and keeps what it printed.
struct CommandResult
{
    bool succeeded = false; // started, ended normally with exit code 0
    QString output;         // standard output and error, merged
};

CommandResult runCommand(const QString &program, const QStringList &arguments,
                         const QProcessEnvironment &environment, int timeoutMs = 120000);

// `cmake --install` of this build tree into prefix.
CommandResult installLauncher(const QString &prefix);
