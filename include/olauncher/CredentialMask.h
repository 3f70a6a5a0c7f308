#pragma once

#include "OLauncherExport.h"

#include <QString>

// Returns text fit for a log: the values of secret-looking query parameters
// (token, access_token, code, password, secret, key, auth, session) and any
// user:password part of a URL become "***".
OLAUNCHER_EXPORT QString maskCredentials(const QString &text);
