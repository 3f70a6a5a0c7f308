// Pieces of the start-up sequence that are plain functions.

#include "CommandHandOver.h"
#include "CommandLineText.h"
#include "DecodedArguments.h"
#include "LaunchPlatform.h"
#include "ProcessSetup.h"

#include <QVariant>
#include <QtTest>

#include <vector>

// Qt Test runs a slot once for each row its _data partner adds. The slots carry the names of the
// functions they test, so the calls need the leading ::. Without it the name would find the slot,
// which takes no arguments.
class ProcessSetupTest : public QObject
{
    Q_OBJECT

private slots:
    void threadIdForLog_data();
    void threadIdForLog();
    void commandLineText_data();
    void commandLineText();
    void platformNeedsDisplay_data();
    void platformNeedsDisplay();
};

void ProcessSetupTest::threadIdForLog_data()
{
    QTest::addColumn<qulonglong>("threadId");
    QTest::addColumn<int>("expected");

    QTest::newRow("small") << qulonglong(4242) << 4242;
    QTest::newRow("largest that fits") << qulonglong(2147483647) << 2147483647;
    // 2147483648 is 2^31, one more than a 32-bit int holds. The expected answer is 0, not a number
    // wrapped to negative.
    QTest::newRow("one above") << qulonglong(2147483648ULL) << 0;
    // Cut down to its low 32 bits this would read as -134404288, so a plain cast would fail the
    // row.
    QTest::newRow("a pthread address") << qulonglong(140737353951040ULL) << 0;
    QTest::newRow("zero") << qulonglong(0) << 0;
}

void ProcessSetupTest::threadIdForLog()
{
    QFETCH(qulonglong, threadId);
    QFETCH(int, expected);
    QCOMPARE(::threadIdForLog(static_cast<unsigned long>(threadId)), expected);
}

void ProcessSetupTest::commandLineText_data()
{
    QTest::addColumn<QByteArrayList>("argv");
    QTest::addColumn<QString>("expected");

    QTest::newRow("program only") << QByteArrayList{"/opt/orvane/orvane"}
                                  << QStringLiteral("/opt/orvane/orvane ; ");
    QTest::newRow("two arguments")
        << QByteArrayList{"orvane", "a", "b"} << QStringLiteral("orvane ; a ; b ; ");
    // An empty argument keeps its place: its separator follows at once, which leaves two blanks
    // between the semicolons.
    QTest::newRow("empty argument")
        << QByteArrayList{"orvane", ""} << QStringLiteral("orvane ;  ; ");
    // The bytes c3 a9 are one character in UTF-8. Percent-decoding would turn %41 into A.
    QTest::newRow("UTF-8, not percent-decoded") << QByteArrayList{"orvane", "caf\xc3\xa9", "%41"}
                                                << QStringLiteral("orvane ; caf\u00e9 ; %41 ; ");
}

void ProcessSetupTest::commandLineText()
{
    QFETCH(QByteArrayList, argv);
    QFETCH(QString, expected);

    // The pointers borrow the buffers of argv, which must stay unchanged until the call is over.
    // No null pointer closes the array, unlike main's argv, so the function has to go by the
    // count.
    std::vector<char *> pointers;
    for (QByteArray &argument : argv)
        pointers.push_back(argument.data());
    QCOMPARE(::commandLineText(int(pointers.size()), pointers.data()), expected);
}

void ProcessSetupTest::platformNeedsDisplay_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<bool>("needsDisplay");
    QTest::newRow("unset: Qt's default, xcb") << QByteArray() << true;
    QTest::newRow("blank") << QByteArray("  ") << true;
    QTest::newRow("xcb") << QByteArray("xcb") << true;
    QTest::newRow("xcb with options") << QByteArray("xcb:nograb") << true;
    QTest::newRow("wayland") << QByteArray("wayland") << true;
    QTest::newRow("wayland-egl") << QByteArray("wayland-egl") << true;
    // One entry that needs a display is enough: offscreen alone gives false, but here wayland
    // follows it.
    QTest::newRow("fallback list") << QByteArray("offscreen;wayland") << true;
    QTest::newRow("offscreen") << QByteArray("offscreen") << false;
    QTest::newRow("minimal") << QByteArray("minimal") << false;
    QTest::newRow("vnc with options") << QByteArray("vnc:size=800x600") << false;
    QTest::newRow("not a prefix of xcb") << QByteArray("xcbx") << false;
}

void ProcessSetupTest::platformNeedsDisplay()
{
    QFETCH(QByteArray, variable);
    QFETCH(bool, needsDisplay);
    QCOMPARE(::platformNeedsDisplay(variable), needsDisplay);
}

// Creates no GUI application, so the rows about displays run on a machine that has none.
QTEST_GUILESS_MAIN(ProcessSetupTest)
#include "tst_process_setup.moc"
