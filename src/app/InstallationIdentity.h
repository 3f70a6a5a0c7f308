#pragma once

// Keeps the installation identifier (and its copy), the executable path, the
// installation name and the version consistent in the registry, and hands the
// identifier and the version to the runtime configuration.
void syncInstallationIdentity();
