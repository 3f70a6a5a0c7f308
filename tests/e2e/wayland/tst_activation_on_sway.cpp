// On a Wayland desktop a link brings the launcher's window to the front:
// sway (wlroots, headless, XWayland off, activation gives the focus) runs
// the launcher; another program's window takes the focus; a second launch
// with the link, and the token the desktop handed it, must give the focus
// back to the launcher's window, as sway's own tree says. Sway refuses to
// run as root: then it, the launcher and the other window run as a plain
// user of the system's.

#include "HeadlessCompositor.h"
#include "LauncherSandbox.h"
#include "WaylandSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <memory>

#include <pwd.h>
#include <unistd.h>

namespace {

const char PlainUser[] = "orvane-test";

// setpriv running a command as the plain user, made when missing; empty
// when this test does not run as root, with `error` set when it cannot be.
QStringList plainUserWrapper(QString *error)
{
    if (geteuid() != 0)
        return QStringList();
    if (!getpwnam(PlainUser) &&
        QProcess::execute(QStringLiteral("useradd"),
                          {QStringLiteral("--system"), QStringLiteral("--no-create-home"),
                           QStringLiteral("--shell"), QStringLiteral("/usr/sbin/nologin"),
                           QString::fromLatin1(PlainUser)}) != 0) {
        *error = QStringLiteral("cannot add the user ") + QLatin1String(PlainUser);
        return QStringList();
    }
    const passwd *user = getpwnam(PlainUser);
    if (!user) {
        *error = QStringLiteral("no user ") + QLatin1String(PlainUser);
        return QStringList();
    }
    return {QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(user->pw_uid),
            QStringLiteral("--regid=%1").arg(user->pw_gid), QStringLiteral("--clear-groups"),
            QStringLiteral("--")};
}

bool giveToPlainUser(const QString &path)
{
    const passwd *user = getpwnam(PlainUser);
    return user && QProcess::execute(QStringLiteral("chown"),
                                     {QStringLiteral("-R"),
                                      QStringLiteral("%1:%2").arg(user->pw_uid).arg(user->pw_gid),
                                      path}) == 0;
}

// Under the sanitizers every process writes its reports into one folder
// (log_path) that the plain user may not write to: the processes of this
// test write into the sandbox instead, and their reports go to that folder
// when the object goes, to count like any other.
class SanitizerReportsOfPlainUser
{
public:
    explicit SanitizerReportsOfPlainUser(LauncherSandbox &sandbox)
        : m_folder(sandbox.root() + QStringLiteral("/sanitizer-reports"))
    {
        const QProcessEnvironment environment = sandbox.environment();
        for (const QString &name : {QStringLiteral("ASAN_OPTIONS"), QStringLiteral("UBSAN_OPTIONS")}) {
            QStringList options = environment.value(name).split(QLatin1Char(':'));
            for (QString &option : options) {
                if (!option.startsWith(QLatin1String("log_path=")))
                    continue;
                const QFileInfo path(option.mid(int(qstrlen("log_path="))));
                m_reportFolder = path.absolutePath();
                option = QStringLiteral("log_path=%1/%2").arg(m_folder, path.fileName());
            }
            if (!m_reportFolder.isEmpty())
                sandbox.setEnvironmentVariable(name, options.join(QLatin1Char(':')));
        }
        QDir().mkpath(m_folder);
    }
    ~SanitizerReportsOfPlainUser()
    {
        if (m_reportFolder.isEmpty())
            return;
        const QDir reports(m_folder);
        for (const QString &report : reports.entryList(QDir::Files))
            QFile::copy(reports.filePath(report), m_reportFolder + QLatin1Char('/') + report);
    }

private:
    QString m_folder;
    QString m_reportFolder;
};

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sway serving in a sandbox, as the plain user when this runs as root, and
// the other program's window, started on request.
struct SwaySession
{
    LauncherSandbox sandbox;
    QStringList wrapper;
    QString otherProgram;
    std::unique_ptr<SanitizerReportsOfPlainUser> sanitizerReports;
    std::unique_ptr<HeadlessCompositor> sway;
    QProcess other;

    ~SwaySession()
    {
        other.terminate();
        other.waitForFinished();
    }

    QString start()
    {
        if (!sandbox.isValid())
            return sandbox.errorText();
        QString error;
        wrapper = plainUserWrapper(&error);
        if (!error.isEmpty())
            return error;
        // The other program, beside the launcher, readable by whoever runs them.
        otherProgram = sandbox.root() + QStringLiteral("/focus_window");
        if (!QFile::copy(QStringLiteral(FOCUS_WINDOW), otherProgram))
            return QStringLiteral("cannot copy ") + QLatin1String(FOCUS_WINDOW);
        sanitizerReports = std::make_unique<SanitizerReportsOfPlainUser>(sandbox);
        if (!wrapper.isEmpty() && !giveToPlainUser(sandbox.root()))
            return QStringLiteral("cannot give the sandbox to ") + QLatin1String(PlainUser);
        sway = std::make_unique<HeadlessCompositor>(HeadlessCompositor::Kind::Sway,
                                                    sandbox.runtimeDirectory(), wrapper);
        if (!sway->start())
            return sway->errorText();
        if (!prepareWaylandSession(sandbox, sway->socketName()) ||
            (!wrapper.isEmpty() && !giveToPlainUser(sandbox.pluginDirectory())))
            return QStringLiteral("cannot add the sample plugins");
        sandbox.setLaunchWrapper(wrapper);
        return QString();
    }

    bool focuses(qint64 pid) const
    {
        return LauncherSandbox::waitFor([&] { return sway->focusedClientPid() == pid; });
    }

    QString focusText(qint64 expected) const
    {
        return QStringLiteral("focused: %1, expected: %2")
            .arg(sway->focusedClientPid())
            .arg(expected);
    }

    // Another program's window comes up and takes the focus, and asks for a
    // token as the desktop does for a program it launches: empty when it
    // did not get one.
    QByteArray startOtherWindow()
    {
        QProcessEnvironment environment = sandbox.environment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        other.setProcessEnvironment(environment);
        const QString tokenFile = sandbox.root() + QStringLiteral("/token");
        const QStringList command = wrapper + QStringList{otherProgram, tokenFile};
        other.setStandardOutputFile(sandbox.root() + QStringLiteral("/other.log"));
        other.setStandardErrorFile(sandbox.root() + QStringLiteral("/other.log"));
        other.start(command.first(), command.mid(1));
        if (!other.waitForStarted() || !focuses(other.processId()) ||
            !LauncherSandbox::waitFor([&] { return !readFile(tokenFile).isEmpty(); }))
            return QByteArray();
        return readFile(tokenFile);
    }
};

} // namespace

class ActivationOnSwayTest : public QObject
{
    Q_OBJECT

private slots:
    void linkBringsTheWindowForward_data();
    void linkBringsTheWindowForward();
    void firstLaunchPresentsItsOwnToken();
};

void ActivationOnSwayTest::linkBringsTheWindowForward_data()
{
    QTest::addColumn<QString>("tokenVariable");
    QTest::addColumn<QString>("logged");
    QTest::newRow("token as XDG_ACTIVATION_TOKEN")
        << QStringLiteral("XDG_ACTIVATION_TOKEN")
        << QStringLiteral("[WINDOW] activation: the launch's token presented");
    // Where Wayland desktops that predate the variable put it.
    QTest::newRow("token as DESKTOP_STARTUP_ID")
        << QStringLiteral("DESKTOP_STARTUP_ID")
        << QStringLiteral("[WINDOW] activation: the launch's token presented");
    // The launcher asks for a token itself; sway gives such a one the focus too.
    QTest::newRow("no token") << QString()
                              << QStringLiteral("[WINDOW] activation: no token came with the "
                                                "launch; presented one of our own");
}

void ActivationOnSwayTest::linkBringsTheWindowForward()
{
    QFETCH(QString, tokenVariable);
    QFETCH(QString, logged);
    if (!HeadlessCompositor::isInstalled(HeadlessCompositor::Kind::Sway))
        QSKIP("sway is not installed (Debian package sway)");
    SwaySession session;
    const QString error = session.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    LauncherSandbox &sandbox = session.sandbox;

    QProcess *launcher = sandbox.start();
    if (!session.focuses(launcher->processId()))
        QFAIL(qPrintable(sandbox.describe(sandbox.kill(launcher))));
    const QByteArray token = session.startOtherWindow();
    QVERIFY2(!token.isEmpty(), readFile(sandbox.root() + QStringLiteral("/other.log")).constData());
    if (!tokenVariable.isEmpty())
        sandbox.setEnvironmentVariable(tokenVariable, QString::fromLatin1(token));

    const LauncherRun second = sandbox.run({QStringLiteral("orvane://library")});
    QVERIFY2(second.finished && second.exitCode == 0, qPrintable(sandbox.describe(second)));
    QVERIFY2(session.focuses(launcher->processId()),
             qPrintable(session.focusText(launcher->processId())));
    QVERIFY(sandbox.waitForLogMessage(logged));
}

// Started by the desktop with a token, the launcher presents it when its
// window first shows: the desktop's busy cursor ends there.
void ActivationOnSwayTest::firstLaunchPresentsItsOwnToken()
{
    if (!HeadlessCompositor::isInstalled(HeadlessCompositor::Kind::Sway))
        QSKIP("sway is not installed (Debian package sway)");
    SwaySession session;
    const QString error = session.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    LauncherSandbox &sandbox = session.sandbox;
    const QByteArray token = session.startOtherWindow();
    QVERIFY2(!token.isEmpty(), readFile(sandbox.root() + QStringLiteral("/other.log")).constData());

    sandbox.setEnvironmentVariable(QStringLiteral("XDG_ACTIVATION_TOKEN"),
                                   QString::fromLatin1(token));
    QProcess *launcher = sandbox.start();
    QVERIFY(sandbox.waitForLogMessage(
        QStringLiteral("[WINDOW] activation: the launch's token presented")));
    QVERIFY2(session.focuses(launcher->processId()),
             qPrintable(session.focusText(launcher->processId())));
}

QTEST_GUILESS_MAIN(ActivationOnSwayTest)
#include "tst_activation_on_sway.moc"
