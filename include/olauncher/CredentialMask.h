#pragma once

#include "OLauncherExport.h"

#include <QString>

// Returns text fit for a log or a display, judged by what it means once
// percent-decoded, not only by how it is spelt: the values of secret-looking
// link parameters and options (token, access_token, code, password, secret,
// key, auth, session, and names made of these words such as "api_key" or
// "refreshToken") and any user:password part of a URL become "***".
// "--name=value" masks the rest of the argument; "--name value" masks the
// next argument, where arguments are joined by " ; " as in a logged command
// line. Where only a decoding shows a secret, the decoded text is returned,
// masked.
OLAUNCHER_EXPORT QString maskCredentials(const QString &text);

// True for an option with a secret-looking name and no value of its own
// ("--password"): its value is the next argument, which a caller that sees
// one argument at a time must mask as a whole.
OLAUNCHER_EXPORT bool takesSecretValue(const QString &argument);
