#pragma once

#include <QString>

#include <array>

// The fourteen plugin identifiers the launcher accepts. A plugin's id()
// returns one of them, and each may be used by one installed plugin only:
// of two libraries with the same identifier the host keeps the first.
//
// Three slots have a role: the host looks those plugins up and calls the
// interface named beside them. The other eleven are free slots for plugins
// of your own; the host loads, sets up, starts and shuts them down like the
// others but never asks for them. Compare identifiers in this text form
// (QUuid::toString(): lower-case, in braces).
namespace PluginIds {

// Roles the host looks up.
inline const QString mainWindow = QStringLiteral("{243c31c1-2d9b-56cb-adac-def801894f8e}");
inline const QString commandLine = QStringLiteral("{e2efeb94-0957-4b81-ba2c-654253fd6434}");
inline const QString statistics = QStringLiteral("{d648d6aa-6bfa-42fb-a488-27c34bedd784}");

// Free slots, and who holds them. A team takes a slot by writing its
// plugin's name here in the change that ships the plugin; two plugins on
// one slot cannot both load. The shipped plugins hold none; the plugin
// template uses freeSlot11 for trying it out only.
//
//   Slot         Held by
//   freeSlot1    free
//   freeSlot2    free
//   freeSlot3    free
//   freeSlot4    free
//   freeSlot5    free
//   freeSlot6    free
//   freeSlot7    free
//   freeSlot8    free
//   freeSlot9    free
//   freeSlot10   free
//   freeSlot11   free (the plugin template's, until you pick your own)
inline const QString freeSlot1 = QStringLiteral("{91240a5d-8a30-46b6-b9db-40412ff98cc4}");
inline const QString freeSlot2 = QStringLiteral("{f4101670-6e1d-4e94-83a4-2a8c81b0ea90}");
inline const QString freeSlot3 = QStringLiteral("{2f12d6d4-29a8-4839-b2a1-a93048e0572c}");
inline const QString freeSlot4 = QStringLiteral("{c16069d4-2677-4971-a0d4-cb915080ad6c}");
inline const QString freeSlot5 = QStringLiteral("{92235871-54dd-40b0-a498-b813a284798e}");
inline const QString freeSlot6 = QStringLiteral("{2aa56a0e-6afc-36ec-8308-9fc0e2a2d9e8}");
inline const QString freeSlot7 = QStringLiteral("{7d11d166-98c7-bfd3-6e21-37594223d3e1}");
inline const QString freeSlot8 = QStringLiteral("{7efbd8f1-de24-5ddc-83c5-24c0b1e0617e}");
inline const QString freeSlot9 = QStringLiteral("{66fe8a25-dc02-4806-a68d-537ec7a2b626}");
inline const QString freeSlot10 = QStringLiteral("{0f073043-6f45-43ee-afa1-9526c6fb963a}");
inline const QString freeSlot11 = QStringLiteral("{61784e4d-cf05-4875-b0da-676495372a24}");

enum class Role {
    MainWindow,  // offers IMainWindow
    CommandLine, // offers ICommandLine
    Statistics,  // offers IBuriedpoint
    FreeSlot,    // never looked up by the host
};

struct AllowedId
{
    QString id;
    Role role;
};

// All fourteen, in the order the host keeps them.
inline const std::array<AllowedId, 14> allowed{{
    {freeSlot1, Role::FreeSlot},
    {freeSlot2, Role::FreeSlot},
    {freeSlot3, Role::FreeSlot},
    {statistics, Role::Statistics},
    {commandLine, Role::CommandLine},
    {freeSlot4, Role::FreeSlot},
    {mainWindow, Role::MainWindow},
    {freeSlot5, Role::FreeSlot},
    {freeSlot6, Role::FreeSlot},
    {freeSlot7, Role::FreeSlot},
    {freeSlot8, Role::FreeSlot},
    {freeSlot9, Role::FreeSlot},
    {freeSlot10, Role::FreeSlot},
    {freeSlot11, Role::FreeSlot},
}};

} // namespace PluginIds
