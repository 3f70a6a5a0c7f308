// The activation token's message in the hand-over: what travels, what is
// read back as a token, and what is left alone as a command string.

#include "ActivationMessage.h"

#include <QtTest>

// The first pair of slots sends tokens through encode() and back through decode(); the second
// gives decode() strings that encode() did not make.
class ActivationMessageTest : public QObject
{
    Q_OBJECT

private slots:
    void tokenTravelsWhenUsable_data();
    void tokenTravelsWhenUsable();
    void commandStringsAreNoTokens_data();
    void commandStringsAreNoTokens();
};

void ActivationMessageTest::tokenTravelsWhenUsable_data()
{
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<bool>("travels");
    QTest::newRow("compositor's token") << QByteArray("1f0c7a3e-93d2-4c5a-8d7e-6b1f2a9c0d11") << true;
    QTest::newRow("X11 startup id, with a blank and a quote")
        << QByteArray("desktop/orvane \"link\"_TIME99") << true;
    // The bound is inclusive: kMaxTokenBytes bytes still travel, and one more is refused whole,
    // not shortened.
    QTest::newRow("at the bound") << QByteArray(ActivationMessage::kMaxTokenBytes, 'a') << true;
    QTest::newRow("over the bound") << QByteArray(ActivationMessage::kMaxTokenBytes + 1, 'a')
                                    << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("line break") << QByteArray("abc\ndef") << false;
    QTest::newRow("not ASCII") << QByteArray("t\xc3\xa9") << false;
}

void ActivationMessageTest::tokenTravelsWhenUsable()
{
    QFETCH(QByteArray, token);
    QFETCH(bool, travels);
    const QString message = ActivationMessage::encode(token);
    // encode() reports a refused token by returning an empty string, so emptiness alone tells
    // whether the token travels.
    QCOMPARE(!message.isEmpty(), travels);
    if (!travels)
        return;
    QByteArray read;
    QVERIFY(ActivationMessage::decode(message, &read));
    QCOMPARE(read, token);
}

void ActivationMessageTest::commandStringsAreNoTokens_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("isTokenMessage");
    QTest::addColumn<QByteArray>("token");
    QTest::newRow("link") << QStringLiteral("orvane://library") << false << QByteArray();
    // The same text as a real message but without the leading \x01 byte, so it has to stay an
    // ordinary command string.
    QTest::newRow("option naming a token")
        << QStringLiteral("activation-token=abc") << false << QByteArray();
    QTest::newRow("empty string") << QString() << false << QByteArray();
    // Taken out of the command line, but nothing to present.
    QTest::newRow("marked, token not ASCII")
        << QStringLiteral("\x01" "activation-token=t\u00e9") << true << QByteArray();
    // The literal is split after \x01 because a hex escape takes every hex digit that follows:
    // joined up, the "ac" of "activation" would become part of it.
    QTest::newRow("marked, empty") << QStringLiteral("\x01" "activation-token=") << true
                                   << QByteArray();
}

void ActivationMessageTest::commandStringsAreNoTokens()
{
    QFETCH(QString, message);
    QFETCH(bool, isTokenMessage);
    QFETCH(QByteArray, token);
    // Starts out non-empty so that the marked rows prove decode() clears it. From an empty array
    // they would pass even if decode() never wrote to it.
    QByteArray read("untouched");
    QCOMPARE(ActivationMessage::decode(message, &read), isTokenMessage);
    // For strings that are no token message only the return value is checked; what decode() leaves
    // in the array is not laid down here.
    if (isTokenMessage)
        QCOMPARE(read, token);
}

QTEST_GUILESS_MAIN(ActivationMessageTest)
#include "tst_activation_message.moc"
