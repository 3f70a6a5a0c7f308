#include "olauncher/CredentialMask.h"

#include "olauncher/PercentDecoding.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace {

const QString Mask = QStringLiteral("***");

// The host decodes an argument once and a link parser decodes its query once
// more; a few rounds beyond that cost nothing and catch deeper nesting.
constexpr int MaxDecodingRounds = 4;

QString fullyDecoded(const QString &text)
{
    QString current = text;
    for (int round = 0; round < MaxDecodingRounds; ++round) {
        const QString next = percentDecoded(current.toUtf8());
        if (next == current)
            break;
        current = next;
    }
    return current;
}

// Names are judged by what they mean, so "to%6Ben" is "token". They are split
// into words at '_', '-', '.' and at camel-case humps, so "api_key",
// "refreshToken" and "session-id" count as secret too.
bool looksSecret(const QString &spelledName)
{
    static const QSet<QString> secretWords = {
        QStringLiteral("token"),    QStringLiteral("access_token"), QStringLiteral("code"),
        QStringLiteral("password"), QStringLiteral("secret"),       QStringLiteral("key"),
        QStringLiteral("auth"),     QStringLiteral("session"),
    };
    const QString name = fullyDecoded(spelledName);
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

// Replaces the value of every secret-looking name that `pattern` matches. Its
// groups: 1 = everything before the value, 2 = the name, 3 = the value.
QString maskMatches(const QString &text, const QRegularExpression &pattern)
{
    QString result;
    int copiedUpTo = 0;
    QRegularExpressionMatchIterator it = pattern.globalMatch(text);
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

// Masks the secrets of `text` as it is spelt.
QString maskSpelling(const QString &text)
{
    // An argument ends at the text's end or at the " ; " that joins the
    // arguments of a logged command line. Options start an argument or
    // follow a blank or a quote.
    // --name=value: the value is the rest of the argument.
    static const QRegularExpression optionWithValue(
        QStringLiteral("((?:^|(?<=[\\s\"']))--?([^\\s\"'=;\\-][^\\s\"'=;]*)=)(.*?)"
                       "(?=\\s;\\s|[\"']|$)"));
    // --name value: the value is the next argument (or the next word of the
    // same argument), whatever it looks like, as getopt reads it.
    static const QRegularExpression optionThenValue(
        QStringLiteral("((?:^|(?<=[\\s\"']))--?([^\\s\"'=;\\-][^\\s\"'=;]*)(?:\\s;\\s|\\s+))"
                       "(?!;)(.+?)(?=\\s;\\s|$)"));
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

    QString masked = maskMatches(text, optionWithValue);
    masked = maskMatches(masked, optionThenValue);
    masked = maskMatches(masked, plainParameter);
    masked = maskMatches(masked, encodedParameter);
    masked.replace(userInfo, QStringLiteral("\\1") + Mask + QStringLiteral("@"));
    return masked;
}

} // namespace

QString maskCredentials(const QString &text)
{
    // Escapes can hide a secret from the patterns ("?token%3DSECRET" reads
    // "?token=SECRET" once decoded). Where a decoding of the masked text
    // still shows one, that decoding, masked, is the text to show.
    QString masked = maskSpelling(text);
    QString current = masked;
    for (int round = 0; round < MaxDecodingRounds; ++round) {
        const QString decoded = percentDecoded(current.toUtf8());
        if (decoded == current)
            break;
        const QString remasked = maskSpelling(decoded);
        if (remasked != decoded)
            masked = remasked;
        current = remasked;
    }
    return masked;
}

bool takesSecretValue(const QString &argument)
{
    // An option on its own, without a value: "--password", "-token".
    static const QRegularExpression bareOption(QStringLiteral("^--?([^\\s\"'=;\\-][^\\s\"'=;]*)$"));
    const QRegularExpressionMatch match = bareOption.match(fullyDecoded(argument));
    return match.hasMatch() && looksSecret(match.captured(1));
}
