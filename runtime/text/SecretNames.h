#pragma once

#include <QString>

#include <string>

// Whether a name (of a parameter, an option, a header, a JSON member) says
// that its value is secret. The name is read case-insensitively and split
// into words at '_', '-', '.' and camel-case humps ("X-Amz-Signature",
// "refreshToken"). It is secret when one of its words is a secret word
// (password, passwd, pass, pwd, passphrase, token, auth, authorization,
// secret, key, apikey, session, sessionid, sessid, sid, cookie, sig,
// signature, jwt, otp, pin, ticket, credential, credentials; "code", the
// sign-in code of a redirect, only as a parameter, before '='), or when a
// word runs such a word together with others ("accesstoken",
// "clientsecret", "userpassword", "phpsessid", "apikey", "privatekey").
// Short words count only on their own, so "keyboard", "author" and "spin"
// stay readable.
// `name` holds ASCII; any other character is a byte of 0x80 or above.
bool isSecretName(const std::string &name, bool asParameter = true);
bool isSecretName(const QString &name, bool asParameter = true);

// "Bearer", "Basic" and the other schemes that precede a credential.
bool isAuthorizationScheme(const QString &word);
