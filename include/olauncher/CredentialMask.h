#pragma once

#include "OLauncherExport.h"

#include <QString>

// Returns text fit for a log or a display, judged by what it means once
// percent-decoded, not only by how it is spelt: the values of secret-looking
// link parameters and options (pass, passwd, pwd, password, secret, token,
// code, key, auth, session, authorization, names made of these words such as
// "api_key" or "refreshToken" and names that run them together such as
// "accesstoken", "apikey" or "sessionid"), the credential after an
// authorisation scheme ("Bearer ...") and any user:password part of a URL
// become "***". Parameters are separated by '&' or ';'. "--name=value" and
// "--name:value" mask the rest of the argument; "--name value" masks the
// next argument, where arguments are joined by " ; " as in a logged command
// line. A value that is itself a link is masked by the same rules, at any
// depth. Where only a decoding shows a secret, the decoded text is returned,
// masked. The host, the command-line plugin and the sample window all mask
// with it.
OLAUNCHER_EXPORT QString maskCredentials(const QString &text);

// True for an option with a secret-looking name and no value of its own
// ("--password"): its value is the next argument, which a caller that sees
// one argument at a time must mask as a whole.
OLAUNCHER_EXPORT bool takesSecretValue(const QString &argument);
