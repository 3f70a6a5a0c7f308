#pragma once

// Configuration values of the runtime library, passed by number.
enum class AppConfig : int {
    DebuggingPort = 5,     // web-engine remote-debugging port; 0 = off
    UseSystemProxy = 8,    // bool
    InstallationId = 10,   // set at start-up from the registry
    InstalledVersion = 11, // set at start-up from the registry
    UiLanguage = 12,       // e.g. "de"; empty = the system locale
    OemName = 32,
    CommandServerName = 34, // local socket the running launcher listens on
    InstanceLockName = 35,  // the per-user instance lock
    ForwardTimeoutMs = 36,  // how long a second launch waits for the server
    CollectorUrl = 37,      // statistics collector; empty = spool only
    LauncherGroup = 39,     // registry group of the launcher's own values
    InstallationGroup = 40, // registry group of the installation identifier
};

// Where registry values live. Only the current user's hive is used.
enum class RegistryPath : int {
    CurrentUser = 0,
};

// Which value inside a registry group.
enum class RegistryType : int {
    Version = 2,
    InstallationIdCopy = 3,
    InstallationId = 4,
    ExecutablePath = 5,
    InstallationName = 6,
    KeepExecutablePath = 7, // bool guard: when true, the path is not rewritten
};
