#include "olauncher/CredentialMask.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace {

const QString Mask = QStringLiteral("***");

// Parameter names are split into words at '_', '-', '.' and at camel-case
// humps, so "api_key", "refreshToken" and "session-id" count as secret too.
bool looksSecret(const QString &name)
{
    static const QSet<QString> secretWords = {
        QStringLiteral("token"),    QStringLiteral("access_token"), QStringLiteral("code"),
        QStringLiteral("password"), QStringLiteral("secret"),       QStringLiteral("key"),
        QStringLiteral("auth"),     QStringLiteral("session"),
    };
    if (secretWords.contains(name.toLower()))
        return true;

    static const QRegularExpression wordBreak(QStringLiteral("[_.\\-]|(?<=[a-z0-9])(?=[A-Z])"));
    const QStringList words = name.split(wordBreak, Qt::SkipEmptyParts);
    for (const QString &word : words) {
        if (secretWords.contains(word.toLower()))
            return true;
    }
    return false;
}

// Replaces the value of every secret-looking parameter that `parameter`
// matches. Its groups: 1 = everything before the value, 2 = the name,
// 3 = the value.
QString maskParameters(const QString &text, const QRegularExpression &parameter)
{
    QString result;
    int copiedUpTo = 0;
    QRegularExpressionMatchIterator it = parameter.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (!looksSecret(match.captured(2)) || match.capturedLength(3) == 0)
            continue;
        result += text.midRef(copiedUpTo, match.capturedStart(3) - copiedUpTo);
        result += Mask;
        copiedUpTo = match.capturedEnd(3);
    }
    result += text.midRef(copiedUpTo);
    return result;
}

} // namespace

QString maskCredentials(const QString &text)
{
    // ?name=value, &name=value and #name=value (sign-in replies put tokens in
    // the fragment); the value ends at the next parameter, fragment, blank or
    // quote.
    static const QRegularExpression plainParameter(
        QStringLiteral("([?&#]([^=&#?\\s\"']+)=)([^&#\\s\"']*)"));
    // The same inside a percent-encoded link carried by another link.
    static const QRegularExpression encodedParameter(
        QStringLiteral("((?:%3F|%26|%23)((?:(?!%3D|%26)[^=&#?%\\s\"'])+)%3D)"
                       "((?:(?!%26)[^&#\\s\"'])*)"),
        QRegularExpression::CaseInsensitiveOption);
    // scheme://user:password@host, up to the last "@" of the authority.
    static const QRegularExpression userInfo(
        QStringLiteral("([A-Za-z][A-Za-z0-9+.\\-]*://)[^/?#\\s\"']*:[^/?#\\s\"']*@"));

    QString masked = maskParameters(text, plainParameter);
    masked = maskParameters(masked, encodedParameter);
    masked.replace(userInfo, QStringLiteral("\\1") + Mask + QStringLiteral("@"));
    return masked;
}
