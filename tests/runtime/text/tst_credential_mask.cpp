// Secrets in command lines must not reach the log.

#include "SecretShapes.h"

#include "olauncher/CredentialMask.h"
#include "olauncher/PercentDecoding.h"

#include <QtTest>

class CredentialMaskTest : public QObject
{
    Q_OBJECT

private slots:
    void mask_data();
    void mask();
    void noSecretShown_data();
    void noSecretShown();
    void onceLeaked_data();
    void onceLeaked();
    void noGeneratedSecretShown();
    void takesSecretValue_data();
    void takesSecretValue();
};

void CredentialMaskTest::mask_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    auto row = [](const char *name, const char *text, const char *expected) {
        QTest::newRow(name) << QString::fromUtf8(text) << QString::fromUtf8(expected);
    };

    // Untouched.
    row("empty", "", "");
    row("plain arguments", "orvane ; --minimized ; ", "orvane ; --minimized ; ");
    row("harmless parameters", "orvane://open?game=42&lang=de", "orvane://open?game=42&lang=de");
    row("a name merely containing a secret word", "x://a?keyboard=1&author=me&encode=y",
        "x://a?keyboard=1&author=me&encode=y");
    row("empty secret value stays empty", "x://a?token=&b=1", "x://a?token=&b=1");
    row("host and port are no user info", "https://host:8443/path?x=1",
        "https://host:8443/path?x=1");
    row("exit code in prose", "[LAUNCH] exit code: 3", "[LAUNCH] exit code: 3");
    row("a path after a colon", "[IPC] listening: \"/run/user/1/x\"",
        "[IPC] listening: \"/run/user/1/x\"");
    row("a percent sign", "100% of a=b", "100% of a=b");

    // Each listed name, as first and as later parameter.
    for (const char *name : {"token", "access_token", "code", "password", "secret", "key", "auth",
                             "session", "sig", "jwt", "otp", "pin", "ticket", "passphrase"}) {
        const QByteArray first = QByteArray("x://a?") + name + "=v1";
        const QByteArray later = QByteArray("x://a?n=1&") + name + "=v2&lang=de";
        QTest::addRow("%s first", name)
            << QString::fromLatin1(first)
            << QString::fromLatin1(QByteArray("x://a?") + name + "=***");
        QTest::addRow("%s later", name)
            << QString::fromLatin1(later)
            << QString::fromLatin1(QByteArray("x://a?n=1&") + name + "=***&lang=de");
    }

    // Names that look like secrets.
    row("upper case name", "x://a?TOKEN=abc", "x://a?TOKEN=***");
    row("snake case", "x://a?refresh_token=abc&api_key=k", "x://a?refresh_token=***&api_key=***");
    row("camel case", "x://a?accessToken=abc&sessionId=s", "x://a?accessToken=***&sessionId=***");
    row("kebab case", "x://a?X-Amz-Signature=abc&X-Amz-Credential=c&x=1",
        "x://a?X-Amz-Signature=***&X-Amz-Credential=***&x=1");
    row("words run together", "x://a?accesstoken=a&apikey=b&refreshtoken=c&sessionid=d",
        "x://a?accesstoken=***&apikey=***&refreshtoken=***&sessionid=***");
    row("short password names", "x://a?pass=a&passwd=b&pwd=c", "x://a?pass=***&passwd=***&pwd=***");
    row("authorization with its scheme", "x://a?authorization=Bearer%20abc",
        "x://a?authorization=Bearer%20***");
    row("authorization header", "Authorization: Bearer abc", "Authorization: Bearer ***");
    row("cookie header", "Cookie: sessionid=abc; theme=dark", "Cookie: ***; theme=dark");
    row("semicolon separates parameters", "x://a?game=1;token=abc;lang=de",
        "x://a?game=1;token=***;lang=de");

    // Values and their ends: a secret is masked whole.
    row("value with equals signs", "x://a?token=ab==&b=1", "x://a?token=***&b=1");
    row("value ends at a joined argument", "x://a?token=abc ; next ; ",
        "x://a?token=*** ; next ; ");
    row("value ends at its closing quote", "\"x://a?token=abc\"", "\"x://a?token=***\"");
    row("decoded characters inside a value", "x://a?password=a b#c&d;e\"f&game=1",
        "x://a?password=***&game=1");
    row("a fragment after a secret is hidden too", "x://a?token=abc#frag", "x://a?token=***");
    row("token in the fragment", "https://x/cb#access_token=abc&state=1",
        "https://x/cb#access_token=***&state=1");
    row("several arguments", "orvane ; x://a?code=1 ; y://b?password=2 ; ",
        "orvane ; x://a?code=*** ; y://b?password=*** ; ");
    row("bare name=value", "got token=abc from x=1", "got token=*** x=1");
    row("bare name: value", "password: correct horse", "password: ***");
    row("double-quoted value", "token=\"a b\" next", "token=\"***\" next");
    row("single-quoted value", "token='a b' next", "token='***' next");
    row("JSON member", "{\"password\":\"a\\\"b\",\"x\":1}", "{\"password\":\"***\",\"x\":1}");
    row("JSON number", "{\"pin\": 1234, \"x\": 1}", "{\"pin\": ***, \"x\": 1}");
    row("JSON as the debug stream quotes it", "\"{\\\"token\\\":\\\"abc\\\"}\"",
        "\"{\\\"token\\\":\\\"***\\\"}\"");

    // A link carried percent-encoded inside another link: the rest shows as given.
    row("encoded inner query", "orvane://open?url=https%3A%2F%2Fs%3Fid%3D1%26token%3Dabc%26x%3D2",
        "orvane://open?url=https%3A%2F%2Fs%3Fid%3D1%26token%3D***%26x%3D2");
    row("encoded fragment", "o://a?u=h%2Fcb%23token%3Dabc", "o://a?u=h%2Fcb%23token%3D***");
    row("encoded, lower-case escapes", "o://a?u=h%3f%3fcode%3d99", "o://a?u=h%3f%3fcode%3d***");
    row("inner link written plainly", "orvane://open?url=https://id.example/cb?token=abc&x=1",
        "orvane://open?url=https://id.example/cb?token=***&x=1");
    row("inner link encoded twice",
        "orvane://open?url=https%253A%252F%252Fid.example%252Fcb%253Ftoken%253Dabc%2526x%253D1",
        "orvane://open?url=https%253A%252F%252Fid.example%252Fcb%253Ftoken%253D***%2526x%253D1");
    row("encoded JSON in a parameter", "x://a?payload=%7B%22token%22%3A%22abc%22%7D&x=1",
        "x://a?payload=%7B%22token%22%3A%22***%22%7D&x=1");
    row("escaped ampersand inside a secret", "x://a?password=a%26b%3Dc&x=1",
        "x://a?password=***&x=1");

    // User info and forms.
    row("user and password", "https://ann:pa55@host/path", "https://***@host/path");
    row("password with an at sign", "ftp://ann:p@ss@host/", "ftp://***@host/");
    row("token as the user", "https://TOKEN@host/x", "https://***@host/x");
    row("JWT", "id=eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl x",
        "id=*** x");
    row("otpauth link", "otpauth://totp/A:b?secret=JBSW&issuer=A x", "otpauth://*** x");

    // Names judged by what they mean: escapes in the name are decoded.
    row("escaped letter in the name", "orvane://play?to%6Ben=SECRET", "orvane://play?to%6Ben=***");
    row("name escaped twice", "x://a?to%256Ben=SECRET", "x://a?to%256Ben=***");
    row("escaped equals sign", "orvane://play?token%3DSECRET", "orvane://play?token%3D***");
    row("equals sign escaped twice", "orvane://play?token%253DSECRET",
        "orvane://play?token%253D***");
    row("escaped option", "%2D%2Dtoken%3DSECRET", "%2D%2Dtoken%3D***");

    // Options.
    row("long option", "--token=SECRET", "--token=***");
    row("option with a colon", "--secret:SECRET", "--secret:***");
    row("value with blanks", "--password=my secret", "--password=***");
    row("quoted option", "\"--api-key=SECRET\" x", "\"--api-key=***\" x");
    row("option among arguments", "orvane ; --token=SECRET ; --minimized ; ",
        "orvane ; --token=*** ; --minimized ; ");
    row("value in the next argument", "orvane ; --password ; SECRET ; x ; ",
        "orvane ; --password ; *** ; x ; ");
    row("next argument with blanks", "orvane ; --password ; my secret ; ",
        "orvane ; --password ; *** ; ");
    row("next argument looks like an option", "orvane ; --token ; --SECRET ; ",
        "orvane ; --token ; *** ; ");
    row("value in the next word", "--password SECRET", "--password ***");
    row("secret option last", "orvane ; --password ; ", "orvane ; --password ; ");
    row("harmless options", "orvane ; --lang=de ; --keyboard ; us ; --x=token ; ",
        "orvane ; --lang=de ; --keyboard ; us ; --x=token ; ");
}

void CredentialMaskTest::mask()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(maskCredentials(text), expected);
}

namespace {

// What the log may see of a text: as given, decoded once as the launcher
// decodes its arguments,
// and each of these as Qt's debug stream writes it.
QStringList loggedForms(const QString &text)
{
    const QString decoded = percentDecoded(text.toUtf8());
    return {text, decoded, SecretShapes::debugQuoted(text), SecretShapes::debugQuoted(decoded)};
}

} // namespace

// Shapes that once reached the log in clear, each as its own row.
void CredentialMaskTest::onceLeaked_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kept");

    auto row = [](const char *name, const char *text, const char *kept) {
        QTest::newRow(name) << QString::fromUtf8(text) << QString::fromUtf8(kept);
    };
    row("%20 in a password", "orvane://x?password=correct%20horseSECRET&game=1", "game=1");
    row("%23 in a password", "orvane://x?password=correct%23horseSECRET&game=1", "game=1");
    row("%26 in a password", "orvane://x?password=correct%26horseSECRET&game=1", "game=1");
    row("%3B in a password", "orvane://x?password=correct%3BhorseSECRET&game=1", "game=1");
    row("%22 in a password", "orvane://x?password=correct%22horseSECRET&game=1", "game=1");
    row("JSON in a link parameter", "orvane://x?data={\"password\":\"a bSECRET\"}&game=1",
        "game=1");
    row("encoded JSON in a link parameter",
        "orvane://x?payload=%7B%22token%22%3A%22a%20bSECRET%22%7D&game=1", "game=1");
    row("double-quoted value", "token=\"a bSECRET\"", "token=");
    row("single-quoted value", "token='a bSECRET'", "token=");
    row("bare token=", "token=a%20bSECRET", "token=");
    row("bare password:", "password: a bSECRET", "password:");
    row("token as the user of a link", "https://SECRET@host.example/x", "host.example/x");
    row("sig", "x://a?sig=SECRET&game=1", "game=1");
    row("signature", "x://a?signature=SECRET&game=1", "game=1");
    row("X-Amz-Signature", "x://a?X-Amz-Signature=SECRET&game=1", "game=1");
    row("X-Amz-Credential", "x://a?X-Amz-Credential=SECRET&game=1", "game=1");
    row("jwt", "x://a?jwt=SECRET&game=1", "game=1");
    row("otp", "x://a?otp=SECRET&game=1", "game=1");
    row("pin", "x://a?pin=SECRET&game=1", "game=1");
    row("ticket", "x://a?ticket=SECRET&game=1", "game=1");
    row("passphrase", "x://a?passphrase=SECRET&game=1", "game=1");
    row("credential", "x://a?credential=SECRET&game=1", "game=1");
    row("cookie header", "Cookie: sessionid=SECRET", "Cookie:");
    row("authorization header", "Authorization: Bearer SECRET", "Bearer");
    row("JWT by its form", "x eyJhbGciOiJIUzI1NiJ9.eyJTRUNSRVQiOjF9.SECRETc2ln y", "x ");
    row("otpauth link", "otpauth://totp/SECRET?issuer=A", "otpauth://");
    row("link in a link, encoded once",
        "orvane://open?url=https%3A%2F%2Fid%2Fcb%3Fcode%3Da%2520bSECRET%26x%3D1", "orvane://open");
    row("link in a link, encoded twice",
        "orvane://open?url=https%253A%252F%252Fid%252Fcb%253Fcode%253Da%252520bSECRET",
        "orvane://open");
    row("link in a link, encoded three times",
        "orvane://open?url=https%25253A%25252F%25252Fid%25252Fcb%25253Fcode%25253DSECRET",
        "orvane://open");
    row("a plugin's --password line", "--password SECRET", "--password");
}

void CredentialMaskTest::onceLeaked()
{
    QFETCH(QString, text);
    QFETCH(QString, kept);
    for (const QString &form : loggedForms(text)) {
        const QString shown = maskCredentials(form);
        QVERIFY2(!shown.contains(QLatin1String("SECRET")), qPrintable(form + " -> " + shown));
        QVERIFY2(shown.contains(kept), qPrintable(form + " -> " + shown));
    }
}

// Generated secrets in every shape, in every form the log may see them.
void CredentialMaskTest::noGeneratedSecretShown()
{
    QRandomGenerator random(20261218);
    for (int round = 0; round < 200; ++round) {
        const QList<SecretShapes::Case> cases = SecretShapes::cases(random);
        for (const SecretShapes::Case &shape : cases) {
            const QString commandLine =
                QStringLiteral("orvane ; ") + shape.arguments.join(QLatin1String(" ; ")) + " ; ";
            const QString line = shape.arguments.join(QLatin1Char(' '));
            for (const QString &text : loggedForms(commandLine) + loggedForms(line)) {
                const QString shown = maskCredentials(text);
                QVERIFY2(!shown.contains(SecretShapes::marker),
                         qPrintable(shape.shape + ": " + text + " -> " + shown));
            }
        }
    }
}

// Whatever the spelling, no decoding of the masked text shows the secret.
void CredentialMaskTest::noSecretShown_data()
{
    QTest::addColumn<QString>("text");

    const QString inner = QStringLiteral("https://id.example/cb?%1=SECRET&lang=de");
    auto encoded = [](const QString &text) {
        return QString::fromLatin1(QUrl::toPercentEncoding(text));
    };
    const char *carriers[] = {"url",  "redirect", "redirect_uri", "return",
                              "next", "continue", "callback",     "state"};
    for (const char *carrier : carriers) {
        const QString link = inner.arg(QStringLiteral("token"));
        const QString outer = QStringLiteral("orvane://open?game=1&%1=").arg(carrier);
        QTest::addRow("%s plain", carrier) << outer + link;
        QTest::addRow("%s encoded", carrier) << outer + encoded(link);
        QTest::addRow("%s encoded twice", carrier) << outer + encoded(encoded(link));
    }
    const char *names[] = {"pass",      "passwd",    "pwd",          "password", "secret",
                           "token",     "accesstoken", "access_token", "apikey",  "api_key",
                           "sessionid", "refreshToken", "code",        "key",      "auth",
                           "session",   "authorization"};
    for (const char *name : names) {
        const QString link = inner.arg(QString::fromLatin1(name));
        QTest::addRow("%s as a parameter", name) << link;
        QTest::addRow("%s in an encoded inner link", name)
            << QStringLiteral("orvane://open?url=") + encoded(link);
        QTest::addRow("%s as --name=value", name)
            << QStringLiteral("orvane ; --%1=SECRET ; x ; ").arg(QString::fromLatin1(name));
        QTest::addRow("%s as --name:value", name)
            << QStringLiteral("orvane ; --%1:SECRET ; x ; ").arg(QString::fromLatin1(name));
        QTest::addRow("%s as --name value", name)
            << QStringLiteral("orvane ; --%1 ; SECRET ; x ; ").arg(QString::fromLatin1(name));
    }
    QTest::newRow("bearer credential in a link") << "orvane://x?authorization=Bearer%20SECRET";
    QTest::newRow("bearer credential as an option") << "--authorization Bearer SECRET";
    QTest::newRow("semicolon-separated token") << "orvane://x?a=1;token=SECRET";
    QTest::newRow("encoded semicolon") << "orvane://x?u=h%3Fa%3D1%3Btoken%3DSECRET";

    // Three links deep, each level encoded once more than the one around it.
    QString deep = inner.arg(QStringLiteral("code"));
    for (int level = 0; level < 3; ++level)
        deep = QStringLiteral("https://l%1.example/go?next=").arg(level) + encoded(deep);
    QTest::newRow("three links deep, each encoded once more") << deep;
    // Deeper than any real link: nothing of the innermost one is shown.
    QString deeper = inner.arg(QStringLiteral("token"));
    for (int level = 0; level < 40; ++level)
        deeper = QStringLiteral("https://l.example/go?next=") + deeper;
    QTest::newRow("forty links deep") << deeper;
}

void CredentialMaskTest::noSecretShown()
{
    QFETCH(QString, text);
    QString shown = maskCredentials(text);
    for (int round = 0; round < 4; ++round) {
        QVERIFY2(!shown.contains(QLatin1String("SECRET")), qPrintable(shown));
        shown = QUrl::fromPercentEncoding(shown.toUtf8());
    }
}

void CredentialMaskTest::takesSecretValue_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<bool>("takesValue");

    QTest::newRow("long option") << "--password" << true;
    QTest::newRow("single dash") << "-token" << true;
    QTest::newRow("word of the name") << "--refresh-token" << true;
    QTest::newRow("escaped name") << "--to%6Ben" << true;
    QTest::newRow("words run together") << "--apikey" << true;
    QTest::newRow("value of its own") << "--password=x" << false;
    QTest::newRow("harmless option") << "--minimized" << false;
    QTest::newRow("no option") << "password" << false;
    QTest::newRow("end of options") << "--" << false;
    QTest::newRow("empty") << "" << false;
}

void CredentialMaskTest::takesSecretValue()
{
    QFETCH(QString, argument);
    QFETCH(bool, takesValue);
    QCOMPARE(::takesSecretValue(argument), takesValue);
}

QTEST_GUILESS_MAIN(CredentialMaskTest)
#include "tst_credential_mask.moc"
