// The real launcher with the sample plugins and a plugin that logs lines of
// its own: no secret, in whatever shape, by whatever road, reaches the log.
#include "LauncherSandbox.h"
#include "SecretShapes.h"

#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QtTest>

namespace {

// The log file and every stream the sandbox's processes wrote.
QString leakIn(const LauncherSandbox &sandbox)
{
    for (const QString &path : sandbox.outputFiles()) {
        QFile file(path);
        // A file that cannot be opened is passed over and counts as holding no secret.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (const QString &line : lines) {
            // Stops at the first hit and returns the file with the whole line, which becomes the
            // failure message; an empty result means no hit.
            if (line.contains(SecretShapes::marker))
                return path + QStringLiteral(": ") + line;
        }
    }
    return QString();
}

int receivedLines(const LauncherSandbox &sandbox)
{
    // Each forwarded or own argument is logged on a line of its own, so this count tells the tests
    // how many arguments have arrived.
    return messagesStartingWith(sandbox.logLines(), QStringLiteral("[CMD] received:")).size();
}

} // namespace

class SecretsInLogTest : public QObject
{
    Q_OBJECT

private slots:
    void noSecretByArgumentLinkOrPluginLine_data();
    void noSecretByArgumentLinkOrPluginLine();
    void interleavedLaunchesKeepTheirSecrets();
};

void SecretsInLogTest::noSecretByArgumentLinkOrPluginLine_data()
{
    QTest::addColumn<quint32>("seed");
    // Fixed seeds produce the same shapes on every run, so a failure can be repeated by its row.
    for (quint32 seed : {1u, 2u, 3u})
        QTest::addRow("seed %u", seed) << seed;
}

// Every shape as the primary's own arguments, as a second launch's
// forwarded ones and as lines a plugin logs with qInfo and qWarning.
void SecretsInLogTest::noSecretByArgumentLinkOrPluginLine()
{
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    const QList<SecretShapes::Case> cases = SecretShapes::cases(random);
    QStringList arguments;
    QJsonArray pluginLines;
    for (const SecretShapes::Case &shape : cases) {
        arguments += shape.arguments;
        // The same shape serves twice: as separate arguments above, and here joined with blanks
        // into one log line, where a secret and its option stand side by side.
        pluginLines.append(shape.arguments.join(QLatin1Char(' ')));
    }

    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    QVERIFY(sandbox.addSamplePlugin(QStringLiteral("libcommandline.so")));
    QVERIFY(sandbox.addSamplePlugin(QStringLiteral("libmainwindow.so")));
    QVERIFY(!sandbox.addProbe({{"offers", QJsonArray()}, {"logLines", pluginLines}}).isEmpty());

    QVERIFY(sandbox.start(arguments));
    // The primary must have logged all its own arguments before the second launch adds the same
    // number; otherwise the two counts could not be told apart.
    QVERIFY2(LauncherSandbox::waitFor([&] { return receivedLines(sandbox) == arguments.size(); }),
             qPrintable(QString::number(receivedLines(sandbox))));
    const LauncherRun second = sandbox.run(arguments);
    QVERIFY2(second.finished && second.exitCode == 0, qPrintable(sandbox.describe(second)));
    QVERIFY(LauncherSandbox::waitFor(
        [&] { return receivedLines(sandbox) == 2 * arguments.size(); }));

    // Looked for only after both sets have arrived, since an earlier look could miss a line still
    // to come.
    const QString leak = leakIn(sandbox);
    QVERIFY2(leak.isEmpty(), qPrintable(leak));
    // The plugin's lines arrived, each twice, masked.
    int pluginLinesLogged = 0;
    const QList<LogLine> lines = sandbox.logLines();
    for (const LogLine &line : lines)
        pluginLinesLogged += line.file == QLatin1String("ProbePlugin") ? 1 : 0;
    // Without this count the search for leaks would also pass if the plugin's lines had never been
    // logged.
    QCOMPARE(pluginLinesLogged, 2 * pluginLines.size());
}

// Launches with "--password <secret>" run together with plain link
// launches: each password stays hidden and each link shows whole.
void SecretsInLogTest::interleavedLaunchesKeepTheirSecrets()
{
    constexpr int launchesOfEach = 40;
    LauncherSandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorText()));
    QVERIFY(sandbox.addSamplePlugin(QStringLiteral("libcommandline.so")));
    QVERIFY(sandbox.start());
    // Later launches can hand over their arguments only once the server listens, so none is
    // started before.
    QVERIFY(sandbox.waitForLogMessage(QStringLiteral("[IPC] command server listening:")));

    QList<QProcess *> launches;
    for (int i = 0; i < launchesOfEach; ++i) {
        // Started without waiting for the one before, so password and link launches overlap and
        // their arguments reach the primary mixed.
        launches << sandbox.start({QStringLiteral("--password"),
                                   SecretShapes::marker + QString::number(i)});
        launches << sandbox.start({QStringLiteral("orvane://library?game=%1").arg(i)});
    }
    for (QProcess *launch : qAsConst(launches)) {
        const LauncherRun run = sandbox.waitForExit(launch);
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(sandbox.describe(run)));
    }
    // A password launch brings two arguments and a link launch one, so each pair adds three lines:
    // 120 for 40 pairs.
    QVERIFY(LauncherSandbox::waitFor([&] { return receivedLines(sandbox) == 3 * launchesOfEach; }));

    const QString leak = leakIn(sandbox);
    QVERIFY2(leak.isEmpty(), qPrintable(leak));
    const QStringList received =
        messagesStartingWith(sandbox.logLines(), QStringLiteral("[CMD] received:"));
    for (int i = 0; i < launchesOfEach; ++i) {
        const QString link = QStringLiteral("[CMD] received: \"orvane://library?game=%1\"").arg(i);
        QVERIFY2(received.contains(link), qPrintable(link));
    }
    // Exactly one masked line per password: the option itself stays readable, and a masked link
    // would raise the count above 40.
    QCOMPARE(received.count(QStringLiteral("[CMD] received: \"***\"")), launchesOfEach);
}

QTEST_GUILESS_MAIN(SecretsInLogTest)
#include "tst_secrets_in_log.moc"
