#pragma once

#include "OLauncherExport.h"

#include <QString>

// Returns the text with every secret value replaced by "***"; everything
// else shows exactly as given. The log masks every line with it (see Log);
// a plugin uses it only for text it shows in a window.
//
// A value is secret
// - by its name: a parameter, option, header or JSON member whose name is
//   secret-looking (password, passwd, pass, pwd, passphrase, token,
//   access_token, refresh_token, id_token, auth, authorization, secret,
//   client_secret, key, api_key, apikey, session, sessionid, sid, cookie,
//   sig, signature, X-Amz-Signature, X-Amz-Credential, jwt, otp, pin,
//   ticket, credential(s); "code" as a parameter), in any case, as a word
//   of the name or run together with others ("refreshToken",
//   "clientsecret"), in the forms name=value, name: value, "name":"value",
//   name="value", name='value', --name=value, and "--name value" or
//   "--name ; value" (the next word or argument);
// - by its place: the user info of a link ("https://user:pw@host",
//   "https://TOKEN@host"), the credential after an authorisation scheme
//   ("Authorization: Bearer ***");
// - by its form: a JWT (three base64url parts, "eyJ..."), an otpauth://
//   link.
// Names and structure are read through percent escapes, however often
// encoded ("to%6Ben%3D", "%253D"), so links carried in links and JSON
// carried in a link parameter are masked too, but only the secret's own
// characters are replaced. A secret value is masked whole: blanks, '#',
// '&', ';' and '"' inside it (as a link decoded once holds them) do not end
// it. It ends at the next "&name=", ";name=", ", name=" or " name=", at a
// quote that closes it (a quote followed by the end, a blank or a
// separator), at a line end, or at the " ; " that joins the arguments of a
// logged command line; a quoted value ends at its closing quote; a JSON
// value also at ',', '}' or ']'. Time is linear in the text.
OLAUNCHER_EXPORT QString maskCredentials(const QString &text);

// True for an option with a secret-looking name and no value of its own
// ("--password"): its value is the next argument of the same command line,
// which a caller that sees one argument at a time must mask as a whole.
OLAUNCHER_EXPORT bool takesSecretValue(const QString &argument);
