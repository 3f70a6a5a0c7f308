/*
 * Generates argument lists that each carry a secret built around the same marker text, in links,
 * JSON, headers, options and quoted values. cases() ties it together: secret() wraps the marker in
 * random filler, the encoders fit it to its place, and add() stores it with the name of its shape.
 * All randomness comes from the caller's generator, so its state decides which secrets come out.
 */
#include "SecretShapes.h"

#include <QUrl>

namespace SecretShapes {

namespace {

const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
// Characters that end or escape a value in one syntax or another, so that a secret does not
// consist of letters and digits alone.
const QString inside = QStringLiteral(" #&;\"'%\\");

// bounded() leaves out its limit, so the index runs from 0 to size - 1; `from` must not be empty.
QChar pick(QRandomGenerator &random, const QString &from)
{
    return from.at(random.bounded(from.size()));
}

// Runs 0 to 11 rounds. Each appends a letter or digit, and about one in three puts a special
// character before it, unless `without` holds that character. The text is thus at most 22
// characters long, may be empty, and never ends in a special character.
QString filler(QRandomGenerator &random, const QString &without)
{
    QString text;
    const int length = random.bounded(12);
    // After '%' no hexadecimal digit: the filler's own escapes would decode
    // to anything, line ends included.
    static const QString notHex = QStringLiteral("ghijklmnopqrstuvwxyzGHIJKLMNOPQRSTUVWXYZ");
    for (int i = 0; i < length; ++i) {
        const QChar c = pick(random, inside);
        // Both draws are made whatever `without` holds, so excluding a character does not shift
        // the random sequence of later rounds.
        const bool added = random.bounded(3) == 0 && !without.contains(c);
        if (added)
            text += c;
        text += pick(random, added && c == QLatin1Char('%') ? notHex : letters);
    }
    return text;
}

QString base64url(QRandomGenerator &random, int length)
{
    const QString alphabet = letters + QStringLiteral("-_");
    QString text;
    for (int i = 0; i < length; ++i)
        text += pick(random, alphabet);
    return text;
}

QString jsonEscaped(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return escaped;
}

} // namespace

QString secret(QRandomGenerator &random, const QString &without)
{
    return filler(random, without) + marker + filler(random, without);
}

QString encoded(const QString &text)
{
    // The encoded form is plain ASCII, so Latin-1 loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString debugQuoted(const QString &text)
{
    return QLatin1Char('"') + jsonEscaped(text) + QLatin1Char('"');
}

QList<Case> cases(QRandomGenerator &random)
{
    QList<Case> all;
    auto add = [&all](const QString &shape, const QStringList &arguments) {
        all.append({shape, arguments});
    };
    // Draws a new secret at each call; `without` names the characters that would end the value
    // early in the shape at hand.
    auto s = [&random](const QString &without = QString()) { return secret(random, without); };

    // Spellings vary in case and separators, as in refresh_token, refreshToken and PASSWORD, so an
    // exact lower-case comparison would miss some.
    const char *names[] = {"password",   "passwd",           "pass",        "pwd",
                           "token",      "access_token",     "refresh_token", "id_token",
                           "auth",       "authorization",    "secret",      "client_secret",
                           "api_key",    "apikey",           "key",         "session",
                           "sessionid",  "sid",              "cookie",      "sig",
                           "signature",  "X-Amz-Signature",  "X-Amz-Credential", "jwt",
                           "otp",        "pin",              "ticket",      "passphrase",
                           "credential", "credentials",      "refreshToken", "PASSWORD"};
    for (const char *name : names) {
        // One arg() call with both texts replaces them in a single pass. A further arg() after the
        // secret is in place could take its "%20" for a placeholder.
        add(QStringLiteral("link parameter %1").arg(QLatin1String(name)),
            {QStringLiteral("orvane://play/1?game=2&%1=%2&lang=de")
                 .arg(QLatin1String(name), encoded(s()))});
    }
    add(QStringLiteral("link parameter after ';'"),
        {QStringLiteral("orvane://play/1?game=2;token=") + encoded(s())});
    add(QStringLiteral("token in the fragment"),
        {QStringLiteral("https://id.example/cb#access_token=") + encoded(s()) +
         QStringLiteral("&state=1")});
    // Escaped for the JSON string first, then percent-encoded for the link, so a reader has to
    // undo the two in the opposite order. The braces and quotes of the JSON itself stay plain
    // here.
    add(QStringLiteral("JSON in a link parameter"),
        {QStringLiteral("orvane://x?data={\"password\":\"%1\",\"game\":1}")
             .arg(encoded(jsonEscaped(s())))});
    add(QStringLiteral("JSON percent-encoded in a link parameter"),
        {QStringLiteral("orvane://x?payload=") +
         encoded(QStringLiteral("{\"token\":\"%1\"}").arg(jsonEscaped(s())))});
    // Neither the closing quote nor a backslash may occur inside, as each could change where the
    // quoted value ends.
    add(QStringLiteral("double-quoted value"),
        {QStringLiteral("token=\"%1\"").arg(s(QStringLiteral("\"\\")))});
    add(QStringLiteral("single-quoted value"),
        {QStringLiteral("token='%1'").arg(s(QStringLiteral("'\\")))});
    add(QStringLiteral("bare name=value"), {QStringLiteral("token=") + s()});
    add(QStringLiteral("bare name: value"), {QStringLiteral("password: ") + s()});
    // Decoded, a blank or a quote would end the link itself.
    add(QStringLiteral("token as the user of a link"),
        {QStringLiteral("https://%1@host.example/x").arg(encoded(s(QStringLiteral(" \"'"))))});
    add(QStringLiteral("user and password of a link"),
        {QStringLiteral("https://ann:%1@host.example/x")
             .arg(encoded(s(QStringLiteral(" \"'"))))});
    add(QStringLiteral("cookie header"), {QStringLiteral("Cookie: sessionid=") + s()});
    add(QStringLiteral("authorization header"),
        {QStringLiteral("Authorization: Bearer ") + s()});
    add(QStringLiteral("option and value"), {QStringLiteral("--password=") + s()});
    // The one shape of two arguments: nothing in the second says that it is a secret, just the
    // option before it.
    add(QStringLiteral("option, then its value"), {QStringLiteral("--password"), s()});
    // The parameter's name, id, gives nothing away; the token shows by its form, three parts
    // separated by dots. The marker sits in the middle part.
    add(QStringLiteral("JWT"),
        {QStringLiteral("orvane://x?game=1&id=eyJ%1.%2%3%4.%5")
             .arg(base64url(random, 16), base64url(random, 8), marker, base64url(random, 8),
                  base64url(random, 20))});
    add(QStringLiteral("otpauth link"),
        {QStringLiteral("otpauth://totp/Orvane:ann?secret=%1&issuer=Orvane").arg(marker)});
    // A sign-in redirect: a link in a link, encoded once to three times.
    const QString inner =
        QStringLiteral("https://id.example/cb?state=1&code=%1&lang=de").arg(encoded(s()));
    QString nested = inner;
    for (int depth = 1; depth <= 3; ++depth) {
        // Each round encodes the result of the last one. A blank in the secret is already "%20" in
        // `inner`, and becomes "%2520", "%252520" and "%25252520" in the three cases.
        nested = encoded(nested);
        add(QStringLiteral("link in a link, encoded %1 times").arg(depth),
            {QStringLiteral("orvane://open?url=") + nested});
    }
    // Shares its secret with the three cases above. Unencoded, the inner link's "&code=" reads as
    // a parameter of the outer link.
    add(QStringLiteral("link in a link, plainly"), {QStringLiteral("orvane://open?url=") + inner});
    // The secret passes three layers here: JSON escaping, encoding as the inner link's parameter,
    // and encoding of that whole link for the outer one.
    add(QStringLiteral("JSON in a link in a link"),
        {QStringLiteral("orvane://open?url=") +
         encoded(QStringLiteral("https://id.example/cb?data=") +
                 encoded(QStringLiteral("{\"client_secret\":\"%1\"}").arg(jsonEscaped(s()))))});
    return all;
}

} // namespace SecretShapes
