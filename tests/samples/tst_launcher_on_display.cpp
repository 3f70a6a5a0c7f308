// The real launcher with the sample plugins on a private Xvfb display: the
// window shows, forwarded links reach it, closing the window ends the
// launcher with 0 and the statistics spool holds the launch and the close.
#include "TestDirs.h"
#include "TestFiles.h"
#include "VirtualDisplay.h"

#include <QProcess>
#include <QtTest>

class LauncherOnDisplayTest : public QObject
{
    Q_OBJECT

private slots:
    void windowShowsTakesLinksAndClosesCleanly();

private:
    QProcessEnvironment launcherEnvironment() const;

    TestDirs m_dirs;
    VirtualDisplay m_display;
};

QProcessEnvironment LauncherOnDisplayTest::launcherEnvironment() const
{
    QProcessEnvironment environment = m_dirs.environment();
    environment.insert(QStringLiteral("DISPLAY"), m_display.name());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

void LauncherOnDisplayTest::windowShowsTakesLinksAndClosesCleanly()
{
    if (!VirtualDisplay::isAvailable())
        QSKIP("Xvfb is not installed");
    QVERIFY(m_dirs.isValid());
    QVERIFY(m_display.start());

    const QString launcherPath = QStringLiteral(ORVANE_BUILD_DIR "/bin/orvane");
    QProcess launcher;
    launcher.setProcessEnvironment(launcherEnvironment());
    launcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    launcher.start(launcherPath, QStringList());
    QVERIFY(launcher.waitForStarted(10000));

    uint32_t window = 0;
    QTRY_VERIFY_WITH_TIMEOUT((window = m_display.viewableWindow(QStringLiteral("Orvane"))) != 0, 30000);

    // Each link goes through a second launch, which forwards it and ends.
    const QStringList links = {QStringLiteral("orvane://play/42"),
                               QStringLiteral("orvane://play/7?token=abc"),
                               QStringLiteral("orvane://install/com.example.game"),
                               QStringLiteral("--launched-by-engine")};
    for (const QString &link : links) {
        QProcess second;
        second.setProcessEnvironment(launcherEnvironment());
        second.start(launcherPath, {link});
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
    }
    const QStringList listed = {QStringLiteral("orvane://play/42"),
                                QStringLiteral("orvane://play/7?token=***"),
                                QStringLiteral("orvane://install/com.example.game"),
                                QStringLiteral("--launched-by-engine")};
    QTRY_VERIFY_WITH_TIMEOUT(readTextFile(m_dirs.launcherLog()).contains(
                                     QStringLiteral("[WINDOW] listed: \"--launched-by-engine\"")),
                             20000);

    QVERIFY(m_display.requestClose(window));
    QVERIFY(launcher.waitForFinished(30000));
    QCOMPARE(launcher.exitStatus(), QProcess::NormalExit);
    QCOMPARE(launcher.exitCode(), 0);

    // Every forwarded link reached the window once, in the order sent.
    const QString log = readTextFile(m_dirs.launcherLog());
    int from = 0;
    for (const QString &text : listed) {
        const int at = log.indexOf(QStringLiteral("[WINDOW] listed: \"%1\"").arg(text), from);
        QVERIFY2(at >= 0, qPrintable(text));
        from = at + 1;
    }
    QCOMPARE(log.count(QStringLiteral("[WINDOW] listed:")), listed.size());
    QVERIFY(!log.contains(QStringLiteral("token=abc")));

    // Launched without arguments: the source is "ovr". The close event was
    // written before the launcher ended, and no line is broken.
    int broken = -1;
    const QList<QJsonObject> records = readJsonLines(m_dirs.spoolFile(), &broken);
    QCOMPARE(broken, 0);
    QCOMPARE(recordNames(records), QStringList({"Launcher_Start_Success", "Launcher_Closed"}));
    QCOMPARE(records.first().value("text").toString(), "ovr");
}

QTEST_GUILESS_MAIN(LauncherOnDisplayTest)
#include "tst_launcher_on_display.moc"
