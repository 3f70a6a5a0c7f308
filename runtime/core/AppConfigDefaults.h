#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

// Built-in configuration values, keyed by AppConfig number.
QHash<int, QVariant> builtInAppConfig();

// The AppConfig number a key of the configuration file's [config] section
// names (keys are named like the enumerators); -1 for an unknown name.
int appConfigKeyNumber(const QString &name);
