#pragma once

#include <QString>

// Identifiers of the plugins the host itself looks up.
namespace PluginIds {
inline const QString statistics = QStringLiteral("{d648d6aa-6bfa-42fb-a488-27c34bedd784}");
inline const QString commandLine = QStringLiteral("{e2efeb94-0957-4b81-ba2c-654253fd6434}");
inline const QString mainWindow = QStringLiteral("{243c31c1-2d9b-56cb-adac-def801894f8e}");
} // namespace PluginIds
