/*
 * Decides from a name alone whether its value must be hidden. The QString overload reduces the
 * name to bytes and hands it to the std::string one, which lowers the case of a copy, cuts it into
 * words by the case of the original and tests each word against two lists. The check for
 * authorization schemes stands apart and shares nothing with them.
 */
#include "SecretNames.h"

#include <QSet>

#include <algorithm>
#include <string_view>

// On the path of every log line: plain bytes, no allocation per name.

namespace {

bool isSecretWord(std::string_view word)
{
    static constexpr std::string_view words[] = {
        "password", "passwd",    "pass",   "pwd",        "passphrase", "token",       "auth",
        "authorization", "secret", "key",  "apikey",     "session",    "sessionid",   "sessid",
        "sid",      "cookie",    "sig",    "signature",  "jwt",        "otp",         "pin",
        "ticket",   "credential", "credentials",
    };
    // Long enough to be found inside a word that runs several together.
    static constexpr std::string_view inside[] = {
        "token",      "secret",  "passw",      "pwd",       "passphrase", "credential",
        "signature",  "cookie",  "session",    "sessid",    "apikey",     "accesskey",
        "privatekey", "authkey", "signingkey", "masterkey", "jwt",        "ticket",
    };
    for (std::string_view secret : words) {
        if (word == secret)
            return true;
    }
    // The shortest entries of the second list have three characters, so a shorter word cannot
    // contain one.
    if (word.size() < 3)
        return false;
    for (std::string_view part : inside) {
        if (word.find(part) != std::string_view::npos)
            return true;
    }
    return false;
}

bool isLower(char c)
{
    return c >= 'a' && c <= 'z';
}

bool isUpper(char c)
{
    return c >= 'A' && c <= 'Z';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

bool isSecretName(const std::string &name, bool asParameter)
{
    // Keeps its capacity between calls on a thread. The views taken from it below hold only until
    // the next call refills it.
    thread_local std::string lower;
    lower.assign(name);
    for (char &c : lower) {
        if (isUpper(c))
            c = char(c - 'A' + 'a');
    }
    // "exit code: 3" is prose, "?code=..." and "--code" a sign-in code.
    const size_t dashes = std::min(lower.find_first_not_of('-'), lower.size());
    if ((asParameter || dashes > 0) && lower.compare(dashes, std::string::npos, "code") == 0)
        return true;
    size_t wordStart = 0;
    // Runs one past the last character, so that the final word is tested too.
    for (size_t i = 0; i <= name.size(); ++i) {
        const bool atEnd = i == name.size();
        const bool separator = !atEnd && (name[i] == '_' || name[i] == '-' || name[i] == '.');
        // A camel-case hump starts a word: "refreshToken".
        const bool hump =
            !atEnd && i > 0 && isUpper(name[i]) && (isLower(name[i - 1]) || isDigit(name[i - 1]));
        if (atEnd || separator || hump) {
            // Two separators in a row, or one at the start, leave an empty word, which is skipped.
            if (i > wordStart &&
                isSecretWord(std::string_view(lower).substr(wordStart, i - wordStart)))
                return true;
            // A separator belongs to no word, but a hump is the first letter of the next. In
            // "refreshToken" the hump at 7 ends "refresh" and starts "token".
            wordStart = separator ? i + 1 : i;
        }
    }
    return false;
}

bool isSecretName(const QString &name, bool asParameter)
{
    std::string ascii;
    ascii.reserve(size_t(name.size()));
    // Each UTF-16 unit becomes one byte. 0x80 is neither a letter nor a separator here, so it
    // stays inside its word.
    for (const QChar c : name)
        ascii.push_back(c.unicode() < 0x80 ? char(c.unicode()) : char(0x80));
    return isSecretName(ascii, asParameter);
}

bool isAuthorizationScheme(const QString &word)
{
    static const QSet<QString> schemes = {
        QStringLiteral("bearer"),    QStringLiteral("basic"), QStringLiteral("digest"),
        QStringLiteral("negotiate"), QStringLiteral("token"), QStringLiteral("oauth"),
        QStringLiteral("mac"),       QStringLiteral("hawk"),  QStringLiteral("ntlm"),
    };
    return schemes.contains(word.toLower());
}
