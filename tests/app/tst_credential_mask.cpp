// Secrets in command lines must not reach the log.

#include "olauncher/CredentialMask.h"

#include <QtTest>

class CredentialMaskTest : public QObject
{
    Q_OBJECT

private slots:
    void mask_data();
    void mask();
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

    // User info.
    row("user and password", "https://ann:pa55@host/path", "https://***@host/path");
    row("password with an at sign", "ftp://ann:p@ss@host/", "ftp://***@host/");
    row("user info and token", "https://ann:pw@h/?token=t", "https://***@h/?token=***");
}

void CredentialMaskTest::mask()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(maskCredentials(text), expected);
}

QTEST_GUILESS_MAIN(CredentialMaskTest)
#include "tst_credential_mask.moc"
