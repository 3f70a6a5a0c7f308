// A second launch on a real X display: it hands its link over without
// building a graphics stack, and ends the desktop's startup notification
// itself, as the window it never shows would have.

#include "ProbedLauncher.h"
#include "VirtualDisplay.h"

#include <QtTest>

class LinkHandOverOnDisplayTest : public QObject
{
    Q_OBJECT

private slots:
    void secondLaunchCompletesStartupNotification_data();
    void secondLaunchCompletesStartupNotification();
};

void LinkHandOverOnDisplayTest::secondLaunchCompletesStartupNotification_data()
{
    QTest::addColumn<QString>("startupId");
    QTest::addColumn<QString>("message");
    QTest::newRow("plain id") << QStringLiteral("orvane-link-42_TIME1234")
                              << QStringLiteral("remove: ID=orvane-link-42_TIME1234");
    // Longer than one 20-byte piece, with what must be quoted.
    QTest::newRow("blank and quote")
        << QStringLiteral("desktop/orvane \"link\"_TIME99")
        << QStringLiteral("remove: ID=\"desktop/orvane \\\"link\\\"_TIME99\"");
}

void LinkHandOverOnDisplayTest::secondLaunchCompletesStartupNotification()
{
    QFETCH(QString, startupId);
    QFETCH(QString, message);
    if (!VirtualDisplay::isAvailable())
        QSKIP("Xvfb is not installed");
    VirtualDisplay display;
    QVERIFY(display.start());
    QVERIFY(display.watchStartupMessages());

    ProbedLauncher launcher;
    QVERIFY(launcher.startPrimary());

    // As a desktop starts the entry: its display, its own platform, an id.
    launcher.sandbox.setEnvironmentVariable(QStringLiteral("DISPLAY"), display.name());
    launcher.sandbox.unsetEnvironmentVariable(QStringLiteral("QT_QPA_PLATFORM"));
    launcher.sandbox.setEnvironmentVariable(QStringLiteral("DESKTOP_STARTUP_ID"), startupId);
    const LauncherRun second = launcher.sandbox.run({QStringLiteral("orvane://library")});
    QVERIFY2(second.finished && second.exitCode == 0,
             qPrintable(launcher.sandbox.describe(second)));
    QVERIFY(LauncherSandbox::waitFor([&] { return !launcher.handled().isEmpty(); }));
    QCOMPARE(launcher.handled(), QStringList{QStringLiteral("orvane://library")});

    // Sent before the launch ended: the messages are on the server already.
    QVERIFY(LauncherSandbox::waitFor([&] { return !display.startupMessages().isEmpty(); }, 5000));
    QCOMPARE(display.startupMessages(), QStringList{message});
}

QTEST_GUILESS_MAIN(LinkHandOverOnDisplayTest)
#include "tst_link_handover_on_display.moc"
