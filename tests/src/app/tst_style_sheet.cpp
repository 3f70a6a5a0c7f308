// The built-in style sheet and the step that applies it.

#include "StyleSheet.h"

#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QResource>
#include <QtTest>

namespace {

const QString StyleSheetPath = QStringLiteral(":/qss/styles.qss");

// The selector of every rule, in order, with comments removed.
QStringList selectorsOf(QString text)
{
    // The match is lazy and crosses line breaks. A greedy one would run from the first comment's
    // start to the last one's end and take the rules between with it. Comments left in would be
    // captured as part of the next selector.
    text.remove(QRegularExpression(QStringLiteral("/\\*.*?\\*/"),
                                   QRegularExpression::DotMatchesEverythingOption));
    QStringList selectors;
    QRegularExpressionMatchIterator it =
        QRegularExpression(QStringLiteral("([^{}]+)\\{[^{}]*\\}")).globalMatch(text);
    while (it.hasNext()) {
        QString selector = it.next().captured(1).simplified();
        // A list broken over lines, "A,\nB", is "A, B" after simplified() and "A,B" here, the form
        // the expected list uses.
        selector.replace(QStringLiteral(", "), QStringLiteral(","));
        selectors.append(selector);
    }
    return selectors;
}

} // namespace

class StyleSheetTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void appliesTheResourceText();
    void missingFileWarnsAndAppliesNothing();
    void resourceIsStoredAsTheLauncherExpects();
    void rulesComeInTheirOrder();
};

// Runs after every test, failed ones too. The sheet belongs to the application object all tests
// share, so it would otherwise carry over into the next one.
void StyleSheetTest::cleanup()
{
    qApp->setStyleSheet(QString());
}

void StyleSheetTest::appliesTheResourceText()
{
    // Handed over unopened: opening it is up to applyStyleSheet(), as the last check confirms.
    QFile file(StyleSheetPath);
    applyStyleSheet(*qApp, file);

    QFile expected(StyleSheetPath);
    QVERIFY(expected.open(QIODevice::ReadOnly));
    QCOMPARE(qApp->styleSheet(), QString(expected.readAll()));
    // Guards the comparison above, which two empty texts would pass as well.
    QVERIFY(qApp->styleSheet().contains(QStringLiteral("QMenu#MyGame")));
    // Left open: the start-up sequence drops it at its end.
    QVERIFY(file.isOpen());
}

void StyleSheetTest::missingFileWarnsAndAppliesNothing()
{
    // With a sheet already set, the final check shows that a missing file clears it. Starting from
    // none, the check would pass even if the call did nothing.
    qApp->setStyleSheet(QStringLiteral("QWidget { color: red; }"));
    QFile missing(QStringLiteral(":/qss/no-such-file.qss"));

    // Expected messages have to be announced before the call, and the test fails if one of them
    // never comes.
    QTest::ignoreMessage(QtWarningMsg, "Can't open the style sheet file.");
    // Reading the unopened file warns as well; what matters is the line above.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("device not open")));
    applyStyleSheet(*qApp, missing);

    QCOMPARE(qApp->styleSheet(), QString());
}

void StyleSheetTest::resourceIsStoredAsTheLauncherExpects()
{
    const QResource resource(StyleSheetPath);
    QVERIFY(resource.isValid());
    // QFile unpacks a resource while reading, so its bytes can't tell how it was stored; only
    // QResource can.
    QCOMPARE(resource.compressionAlgorithm(), QResource::ZlibCompression);

    QFile file(StyleSheetPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // A UTF-8 byte-order mark, then a line break.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF\n"));
}

void StyleSheetTest::rulesComeInTheirOrder()
{
    QFile file(StyleSheetPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Order counts because the later of two equally specific rules wins. A pressed item that is
    // also selected matches both QMenu::item:selected and QMenu::item:pressed, and takes its look
    // from the second.
    const QStringList expected = {
        "*",
        "QPushButton",
        "QMenu",
        "QMenu::item",
        "QMenu::icon",
        "QMenu::item:selected",
        "QMenu::item:pressed",
        "QMenu#MyGame",
        "QMenu#MyGame::item",
        "QMenu#MyGame::item:selected",
        "QMenu#MyGame::item:disabled",
        "QMenu#WebMenu",
        "QMenu#WebMenu::item",
        "QMenu#WebMenu::item:selected",
        "QMenu#WebMenu::item:disabled",
        "QProgressBar",
        "QProgressBar::chunk",
        "QScrollBar:vertical",
        "QScrollBar::handle",
        "QScrollBar::handle:vertical",
        "QScrollBar::handle:vertical:hover",
        "QScrollBar::handle:vertical:pressed",
        "QScrollBar::add-line:vertical",
        "QScrollBar::sub-line:vertical",
        "QScrollBar::add-line:vertical:hover",
        "QScrollBar::sub-line:vertical:hover",
        "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical",
        "QScrollBar:horizontal",
        "QScrollBar::handle:horizontal",
        "QScrollBar::handle:horizontal:hover",
        "QScrollBar::handle:horizontal:pressed",
        "QScrollBar::add-line:horizontal",
        "QScrollBar::sub-line:horizontal",
        "QScrollBar::add-page:horizontal,QScrollBar::sub-page:horizontal",
    };
    // The conversion to QString drops the byte-order mark. Left in, it would cling to the first
    // selector, which must be a bare "*".
    QCOMPARE(selectorsOf(QString(file.readAll())), expected);
}

QTEST_MAIN(StyleSheetTest)
#include "tst_style_sheet.moc"
