// Secrets in command lines must not reach the log.

#include "olauncher/CredentialMask.h"

#include <QtTest>

class CredentialMaskTest : public QObject
{
    Q_OBJECT

private slots:
    void mask_data();
    void mask();
    void noSecretShown_data();
    void noSecretShown();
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
    row("user without password", "https://ann@host/", "https://ann@host/");
    row("a parameter outside a query", "token=abc", "token=abc");

    // Each listed name, as first and as later parameter.
    for (const char *name :
         {"token", "access_token", "code", "password", "secret", "key", "auth", "session"}) {
        const QByteArray first = QByteArray("x://a?") + name + "=v1";
        const QByteArray later = QByteArray("x://a?n=1&") + name + "=v2#frag";
        QTest::addRow("%s first", name)
            << QString::fromLatin1(first)
            << QString::fromLatin1(QByteArray("x://a?") + name + "=***");
        QTest::addRow("%s later", name)
            << QString::fromLatin1(later)
            << QString::fromLatin1(QByteArray("x://a?n=1&") + name + "=***#frag");
    }

    // Names that look like secrets.
    row("upper case name", "x://a?TOKEN=abc", "x://a?TOKEN=***");
    row("snake case", "x://a?refresh_token=abc&api_key=k", "x://a?refresh_token=***&api_key=***");
    row("camel case", "x://a?accessToken=abc&sessionId=s", "x://a?accessToken=***&sessionId=***");
    row("kebab case", "x://a?client-secret=abc", "x://a?client-secret=***");
    row("words run together", "x://a?accesstoken=a&apikey=b&refreshtoken=c&sessionid=d",
        "x://a?accesstoken=***&apikey=***&refreshtoken=***&sessionid=***");
    row("short password names", "x://a?pass=a&passwd=b&pwd=c", "x://a?pass=***&passwd=***&pwd=***");
    row("authorization with its scheme", "x://a?authorization=Bearer%20abc",
        "x://a?authorization=***");
    row("authorization header text", "Authorization: Bearer abc", "Authorization: Bearer ***");
    row("semicolon separates parameters", "x://a?game=1;token=abc;lang=de",
        "x://a?game=1;token=***;lang=de");

    // Values and their ends.
    row("value with equals signs", "x://a?token=ab==&b=1", "x://a?token=***&b=1");
    row("value ends at a blank", "x://a?token=abc ; next ; ", "x://a?token=*** ; next ; ");
    row("value ends at a quote", "\"x://a?token=abc\"", "\"x://a?token=***\"");
    row("token in the fragment", "https://x/cb#access_token=abc&state=1",
        "https://x/cb#access_token=***&state=1");
    row("several arguments", "orvane ; x://a?code=1 ; y://b?password=2 ; ",
        "orvane ; x://a?code=*** ; y://b?password=*** ; ");

    // A link carried percent-encoded inside another link.
    row("encoded inner query", "orvane://open?url=https%3A%2F%2Fs%3Fid%3D1%26token%3Dabc%26x%3D2",
        "orvane://open?url=https%3A%2F%2Fs%3Fid%3D1%26token%3D***%26x%3D2");
    row("encoded fragment", "o://a?u=h%2Fcb%23token%3Dabc", "o://a?u=h%2Fcb%23token%3D***");
    row("encoded, lower-case escapes", "o://a?u=h%3f%3fcode%3d99", "o://a?u=h%3f%3fcode%3d***");

    // A link carried by a parameter of a link, masked by the same rules.
    row("inner link written plainly", "orvane://open?url=https://id.example/cb?token=abc&x=1",
        "orvane://open?url=https://id.example/cb?token=***&x=1");
    row("inner link without a secret", "orvane://open?url=https://id.example/cb?game=42",
        "orvane://open?url=https://id.example/cb?game=42");
    row("inner link encoded twice",
        "orvane://open?url=https%253A%252F%252Fid.example%252Fcb%253Ftoken%253Dabc",
        "orvane://open?url=https%3A%2F%2Fid.example%2Fcb%3Ftoken%3D***");
    row("link in a link in a link", "o://a?url=https://b/login?next=https://c/cb?code=abc",
        "o://a?url=https://b/login?next=https://c/cb?code=***");
    row("option carrying a link", "--url=https://id.example/cb?token=abc",
        "--url=https://id.example/cb?token=***");

    // User info.
    row("user and password", "https://ann:pa55@host/path", "https://***@host/path");
    row("password with an at sign", "ftp://ann:p@ss@host/", "ftp://***@host/");
    row("user info and token", "https://ann:pw@h/?token=t", "https://***@h/?token=***");

    // Names judged by what they mean: escapes in the name are decoded.
    row("escaped letter in the name", "orvane://play?to%6Ben=SECRET", "orvane://play?to%6Ben=***");
    row("name escaped twice", "x://a?to%256Ben=SECRET", "x://a?to%256Ben=***");
    // Structure hidden behind escapes: shown decoded, masked.
    row("escaped equals sign", "orvane://play?token%3DSECRET", "orvane://play?token=***");
    row("equals sign escaped twice", "orvane://play?token%253DSECRET", "orvane://play?token=***");
    row("escaped option", "%2D%2Dtoken%3DSECRET", "--token=***");
    row("escaped query", "orvane://play%3Ftoken%3DSECRET", "orvane://play%3Ftoken%3D***");
    row("escaped ampersand", "orvane://play?a=1%26token%3DSECRET",
        "orvane://play?a=1%26token%3D***");

    // Options with their value in the same argument: the rest of it.
    row("long option", "--token=SECRET", "--token=***");
    row("option with a colon", "--secret:SECRET", "--secret:***");
    row("single dash", "-password=SECRET", "-password=***");
    row("value with blanks", "--password=my secret", "--password=***");
    row("option name escaped", "--to%6Ben=SECRET", "--to%6Ben=***");
    row("quoted option", "\"--api-key=SECRET\" x", "\"--api-key=***\" x");
    row("option among arguments", "orvane ; --token=SECRET ; --minimized ; ",
        "orvane ; --token=*** ; --minimized ; ");
    // Options whose value is the next argument, whatever it looks like.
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
    row("dashes inside a word are no option", "a--token=b", "a--token=b");
}

void CredentialMaskTest::mask()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(maskCredentials(text), expected);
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
