#pragma once

#include <QString>
#include <QUuid>

// Keeps the installation identifier (and its copy), the executable path, the
// installation name and the version consistent in the registry, and hands the
// identifier and the version to the runtime configuration.
void syncInstallationIdentity();

// The UUID a text holds when the whole text is one (with or without braces,
// any case); the null UUID for anything else, a valid start included.
QUuid uuidOfWholeText(const QString &text);
