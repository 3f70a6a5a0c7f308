/*
 * Hands decodedArguments() argument vectors built by hand, in the shape main() receives them. One
 * table takes a single argument through the decoding, from plain escapes to malformed ones; the
 * other tests cover the order of several arguments and the counts 1 and 0. The expected texts fix
 * the order of work: escapes become bytes first, and only then are the bytes read as UTF-8.
 */
#include "DecodedArguments.h"

#include <QtTest>

#include <vector>

// The command line a second launch forwards and the running launcher
// dispatches: everything after the program name, percent-decoded UTF-8.
class DecodedArgumentsTest : public QObject
{
    Q_OBJECT

private slots:
    void decodesEachArgument_data();
    void decodesEachArgument();
    void keepsOrderAndSkipsProgramName();
    void emptyWithoutArguments_data();
    void emptyWithoutArguments();
};

void DecodedArgumentsTest::decodesEachArgument_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("expected");

    // Stands where bytes are not valid UTF-8; 0xff never occurs in it.
    const QString replacement(QChar::ReplacementCharacter);
    QTest::newRow("escaped letter") << QByteArray("%41") << QStringLiteral("A");
    QTest::newRow("escaped blank") << QByteArray("a%20b") << QStringLiteral("a b");
    QTest::newRow("plus stays") << QByteArray("a+b") << QStringLiteral("a+b");
    // C3 and A9 make one character only together, so turning each escape into a character by
    // itself would fail here.
    QTest::newRow("escaped UTF-8 sequence")
        << QByteArray("caf%C3%A9") << QStringLiteral("caf\u00e9");
    QTest::newRow("plain UTF-8") << QByteArray("caf\xc3\xa9") << QStringLiteral("caf\u00e9");
    QTest::newRow("invalid UTF-8 plain")
        << QByteArray("x\xffy") << QStringLiteral("x") + replacement + QStringLiteral("y");
    QTest::newRow("invalid UTF-8 escaped")
        << QByteArray("x%FFy") << QStringLiteral("x") + replacement + QStringLiteral("y");
    QTest::newRow("no percent sign")
        << QByteArray("ovr://game/launch?id=7&x=y") << QStringLiteral("ovr://game/launch?id=7&x=y");
    // The argument still yields one entry. QString compares null and empty as equal.
    QTest::newRow("empty argument") << QByteArray("") << QString();
    QTest::newRow("lone percent sign") << QByteArray("100%") << QStringLiteral("100%");
    // %25 gives the percent sign and 41 stays text; a second decoding pass would wrongly give "A".
    QTest::newRow("escaped percent sign") << QByteArray("%2541") << QStringLiteral("%41");
    QTest::newRow("lower-case escapes") << QByteArray("caf%c3%a9") << QStringLiteral("caf\u00e9");

    // A '%' that starts no well-formed escape is kept, and so is what follows.
    QTest::newRow("percent before letters") << QByteArray("50%off") << QStringLiteral("50%off");
    QTest::newRow("one hex digit then not") << QByteArray("%2G") << QStringLiteral("%2G");
    // The first sign is followed by "%4", no hex pair, and is kept; the second starts %41, which
    // gives "A".
    QTest::newRow("percent before an escape") << QByteArray("%%41") << QStringLiteral("%A");
    QTest::newRow("cut escape at the end") << QByteArray("a%4") << QStringLiteral("a%4");
    QTest::newRow("percent before a multibyte character")
        << QByteArray("%\xc3\xa9") << QStringLiteral("%\u00e9");
}

void DecodedArgumentsTest::decodesEachArgument()
{
    QFETCH(QByteArray, raw);
    QFETCH(QString, expected);

    QByteArray program("orvane");
    std::vector<char *> argv = {program.data(), raw.data(), nullptr};
    const QStringList arguments = decodedArguments(2, argv.data());

    QCOMPARE(arguments, QStringList{expected});
}

void DecodedArgumentsTest::keepsOrderAndSkipsProgramName()
{
    QByteArray program("/opt/orvane/orvane");
    QByteArray a("a"), b("%62"), c("c");
    std::vector<char *> argv = {program.data(), a.data(), b.data(), c.data(), nullptr};

    QCOMPARE(decodedArguments(4, argv.data()), (QStringList{"a", "b", "c"}));
}

void DecodedArgumentsTest::emptyWithoutArguments_data()
{
    QTest::addColumn<int>("argc");
    QTest::newRow("program name only") << 1;
    QTest::newRow("no program name") << 0;
}

void DecodedArgumentsTest::emptyWithoutArguments()
{
    QFETCH(int, argc);
    QByteArray program("orvane");
    std::vector<char *> argv = {program.data(), nullptr};

    // A count of 0 comes with a null vector, so the count has to be looked at before the vector
    // is.
    QVERIFY(decodedArguments(argc, argc ? argv.data() : nullptr).isEmpty());
}

QTEST_APPLESS_MAIN(DecodedArgumentsTest)
#include "tst_decoded_arguments.moc"
