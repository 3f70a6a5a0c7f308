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
// A link carried in a parameter of a link, and so on.
constexpr int MaxNestedLinks = 16;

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
// "refreshToken" and "session-id" count as secret too; a word that runs
// several together ("accesstoken", "apikey", "sessionid") counts by the
// secret it holds. Short words such as "key" or "auth" count only on their
// own, so "keyboard" and "author" stay readable.
bool isSecretWord(const QString &word)
{
    static const QSet<QString> secretWords = {
        QStringLiteral("token"),   QStringLiteral("access_token"), QStringLiteral("code"),
        QStringLiteral("pass"),    QStringLiteral("passwd"),       QStringLiteral("pwd"),
        QStringLiteral("password"), QStringLiteral("secret"),      QStringLiteral("key"),
        QStringLiteral("auth"),    QStringLiteral("session"),      QStringLiteral("authorization"),
        QStringLiteral("apikey"),  QStringLiteral("accesskey"),    QStringLiteral("privatekey"),
        QStringLiteral("sessionid"), QStringLiteral("sessid"),     QStringLiteral("credentials"),
    };
    static const QRegularExpression secretInside(QStringLiteral("token|secret|passw|pwd"));
    const QString lower = word.toLower();
    return secretWords.contains(lower) || secretInside.match(lower).hasMatch();
}

bool looksSecret(const QString &spelledName)
{
    const QString name = fullyDecoded(spelledName);
    if (isSecretWord(name))
        return true;

    static const QRegularExpression wordBreak(QStringLiteral("[_.\\-]|(?<=[a-z0-9])(?=[A-Z])"));
    const QStringList words = name.split(wordBreak, Qt::SkipEmptyParts);
    for (const QString &word : words) {
        if (isSecretWord(word))
            return true;
    }
    return false;
}

QString maskSpelling(const QString &text, int depth);

// Replaces the value of every secret-looking name that `pattern` matches; any
// other value may carry a link of its own ("?url=https://x/cb?token=..."),
// which is masked by the same rules. Its groups: 1 = everything before the
// value, 2 = the name, 3 = the value.
QString maskMatches(const QString &text, const QRegularExpression &pattern, int depth)
{
    QString result;
    int copiedUpTo = 0;
    QRegularExpressionMatchIterator it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (match.capturedLength(3) == 0)
            continue;
        const QString value = match.captured(3);
        const QString shown = looksSecret(match.captured(2)) ? Mask : maskSpelling(value, depth + 1);
        if (shown == value)
            continue;
        result += text.midRef(copiedUpTo, match.capturedStart(3) - copiedUpTo);
        result += shown;
        copiedUpTo = match.capturedEnd(3);
    }
    result += text.midRef(copiedUpTo);
    return result;
}

// Masks the secrets of `text` as it is spelt; `depth` counts the links this
// text is nested in.
QString maskSpelling(const QString &text, int depth)
{
    // Deeper than any real link nests: nothing of it is shown.
    if (depth > MaxNestedLinks)
        return Mask;
    // An argument ends at the text's end or at the " ; " that joins the
    // arguments of a logged command line. Options start an argument or
    // follow a blank or a quote.
    // --name=value and --name:value: the value is the rest of the argument.
    static const QRegularExpression optionWithValue(
        QStringLiteral("((?:^|(?<=[\\s\"']))--?([^\\s\"'=:;\\-][^\\s\"'=:;]*)[=:])(.*?)"
                       "(?=\\s;\\s|[\"']|$)"));
    // --name value: the value is the next argument (or the next word of the
    // same argument), whatever it looks like, as getopt reads it.
    static const QRegularExpression optionThenValue(
        QStringLiteral("((?:^|(?<=[\\s\"']))--?([^\\s\"'=:;\\-][^\\s\"'=:;]*)(?:\\s;\\s|\\s+))"
                       "(?!;)(.+?)(?=\\s;\\s|$)"));
    // name=Bearer CREDENTIAL, name: Basic CREDENTIAL: the credential after an
    // authorisation scheme, which a blank would otherwise end the value before.
    static const QRegularExpression schemeCredential(
        QStringLiteral("(([A-Za-z0-9_.\\-]+)\\s*[=:]\\s*"
                       "(?:Bearer|Basic|Digest|Negotiate|Token|OAuth|MAC|Hawk)\\s+)"
                       "([^\\s&;#\"']+)"),
        QRegularExpression::CaseInsensitiveOption);
    // ?name=value, &name=value, ;name=value and #name=value (sign-in replies
    // put tokens in the fragment); the value ends at the next parameter,
    // fragment, blank or quote.
    static const QRegularExpression plainParameter(
        QStringLiteral("([?&;#]([^=&;#?\\s\"']+)=)([^&;#\\s\"']*)"));
    // The same inside a percent-encoded link carried by another link.
    static const QRegularExpression encodedParameter(
        QStringLiteral("((?:%3F|%26|%3B|%23)((?:(?!%3D|%26|%3B)[^=&;#?%\\s\"'])+)%3D)"
                       "((?:(?!%26|%3B)[^&;#\\s\"'])*)"),
        QRegularExpression::CaseInsensitiveOption);
    // scheme://user:password@host, up to the last "@" of the authority.
    static const QRegularExpression userInfo(
        QStringLiteral("([A-Za-z][A-Za-z0-9+.\\-]*://)[^/?#\\s\"']*:[^/?#\\s\"']*@"));

    QString masked = maskMatches(text, optionWithValue, depth);
    masked = maskMatches(masked, optionThenValue, depth);
    masked = maskMatches(masked, schemeCredential, depth);
    masked = maskMatches(masked, plainParameter, depth);
    masked = maskMatches(masked, encodedParameter, depth);
    masked.replace(userInfo, QStringLiteral("\\1") + Mask + QStringLiteral("@"));
    return masked;
}

} // namespace

QString maskCredentials(const QString &text)
{
    // Escapes can hide a secret from the patterns ("?token%3DSECRET" reads
    // "?token=SECRET" once decoded). Where a decoding of the masked text
    // still shows one, that decoding, masked, is the text to show.
    QString masked = maskSpelling(text, 0);
    QString current = masked;
    for (int round = 0; round < MaxDecodingRounds; ++round) {
        const QString decoded = percentDecoded(current.toUtf8());
        if (decoded == current)
            break;
        const QString remasked = maskSpelling(decoded, 0);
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
