#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

// What a value of the configuration file must look like to replace a default.
enum class AppConfigRule {
    Text,            // any single-line text
    Bool,            // true/false/1/0
    Integer,         // a decimal number
    NonNegative,     // a decimal number >= 0
    RuntimeFileName, // names a file in the private runtime folder
    GroupName,       // names one level of the registry store
};

// Built-in configuration values, keyed by AppConfig number.
QHash<int, QVariant> builtInAppConfig();

// The AppConfig number a key of the configuration file's [config] section
// names (keys are named like the enumerators); -1 for an unknown name.
int appConfigKeyNumber(const QString &name);

// The rule for a known AppConfig number.
AppConfigRule appConfigRule(int number);
