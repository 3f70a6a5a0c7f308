/*
 * Asks the player whether a main window plugin that was kept off at this start should be tried
 * again, and returns true when the launcher has to restart to load it. Nothing is asked when no
 * such entry exists, when a window plugin is loaded all the same, or when the platform shows no
 * dialogs. A yes takes every matching library off the list; if one cannot be taken off, a second
 * dialog says so and the launcher goes on without its window. Both dialogs run their own event
 * loop, need a QApplication and close on a termination signal.
 */
#include "KeptOffWindow.h"

#include "IPluginManager.h"
#include "PluginIds.h"
#include "TerminationSignals.h"

#include "olauncher/KeptOffPlugins.h"

#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonObject>
#include <QLocale>
#include <QMessageBox>
#include <QPluginLoader>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QUuid>
#include <QtDebug>

namespace {

const QString title = QStringLiteral("Orvane: window left out");

// How often a dialog looks for a termination signal: a logout must not wait
// for the player.
constexpr int SignalPollMs = 100;

// The "name" of the library's Qt plugin metadata, read from the file
// without running any of its code; else the file name.
QString displayNameOf(const QString &library)
{
    // A missing file or key gives an empty value at each step, so the chain needs no checks and
    // ends in an empty name, which selects the file name below.
    const QString name = QPluginLoader(library)
                             .metaData()
                             .value(QStringLiteral("MetaData"))
                             .toObject()
                             .value(QStringLiteral("name"))
                             .toString()
                             .trimmed();
    return name.isEmpty() ? QFileInfo(library).fileName() : name;
}

QString technicalText(const QVariantMap &entry)
{
    const QString call = entry.value(QStringLiteral("call")).toString();
    // One arg() call with all the texts fills the markers in a single pass, so a "%2" inside a
    // path or message is not taken for a marker.
    return QStringLiteral("Library: %1\nPlugin: %2\nCall: %3\nCause: %4\nLaunch: %5\n\n%6")
        .arg(entry.value(QStringLiteral("library")).toString(),
             entry.value(QStringLiteral("plugin")).toString(),
             call.isEmpty() ? QStringLiteral("none (in its own code)") : call,
             entry.value(QStringLiteral("cause")).toString(),
             entry.value(QStringLiteral("launch")).toString(),
             entry.value(QStringLiteral("text")).toString());
}

// The launch time in the player's own format; empty when the entry has no valid ISO date, and the
// dialog then uses the sentence without a date.
QString launchText(const QVariantMap &entry)
{
    const QDateTime launch =
        QDateTime::fromString(entry.value(QStringLiteral("launch")).toString(), Qt::ISODate);
    return launch.isValid() ? QLocale().toString(launch, QLocale::ShortFormat) : QString();
}

// Runs the box; a termination signal closes it as its escape button would.
QAbstractButton *answerOf(QMessageBox &box)
{
    // The timer fires inside the event loop that exec() runs. A signal that came before the box
    // opened is noticed at the first tick, about 100 ms later.
    QTimer signalPoll;
    QObject::connect(&signalPoll, &QTimer::timeout, &box, [&box] {
        if (terminationRequested())
            box.reject();
    });
    signalPoll.start(SignalPollMs);
    box.exec();
    // Asked once more, so a signal that arrives together with a click wins: null means that there
    // is no answer to act on.
    return terminationRequested() ? nullptr : box.clickedButton();
}

// On these platforms a dialog would open unseen, and exec() would wait for an answer that no one
// can give.
bool nobodySees()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

} // namespace

// Call it once the plugins are loaded, since it takes a null result from getPlugin to mean that
// the launcher has no window.
bool playerTriesTheWindowAgain(IPluginManager *plugins)
{
    QList<QVariantMap> keptOff;
    const QVariantList entries = KeptOffPlugins::atThisStart();
    for (const QVariant &entry : entries) {
        if (entry.toMap().value(QStringLiteral("plugin")).toString() == PluginIds::mainWindow)
            keptOff.append(entry.toMap());
    }
    if (keptOff.isEmpty() || plugins->getPlugin(QUuid(PluginIds::mainWindow)))
        return false;

    // The dialog and the log name only the first library, while a yes applies to all of them. The
    // reference points into keptOff, so that list must not change from here on.
    const QVariantMap &entry = keptOff.first();
    const QString library = entry.value(QStringLiteral("library")).toString();
    const QString name = displayNameOf(library);
    if (nobodySees()) {
        qWarning().noquote()
            << QStringLiteral("[KEPT OFF] the window's plugin \"%1\" (%2) is kept off, and no one"
                              " sees a dialog on the \"%3\" platform: the launcher runs without"
                              " its window; \"orvane --try-plugins-again\" loads it again at the"
                              " next start. %4")
                   .arg(name, library, QGuiApplication::platformName(),
                        entry.value(QStringLiteral("text")).toString());
        return false;
    }
    // Logged before the dialog blocks, so the log shows what the launcher is waiting for.
    qWarning().noquote() << QStringLiteral(
                                "[KEPT OFF] asking the player whether to try the window's plugin"
                                " \"%1\" (%2) again: %3")
                                .arg(name, library, entry.value(QStringLiteral("text")).toString());

    QMessageBox box(QMessageBox::Warning, title,
                    QObject::tr("The launcher's window could not start last time, so it was left"
                                " out to keep the launcher working."));
    const QString when = launchText(entry);
    box.setInformativeText(
        (when.isEmpty()
             ? QObject::tr("The window comes from the plugin \"%1\", which stopped the launcher.")
                   .arg(name)
             : QObject::tr("The window comes from the plugin \"%1\", which stopped the launcher"
                           " started on %2.")
                   .arg(name, when)) +
        QLatin1Char(' ') +
        QObject::tr("You can try it again now, or start the launcher without its window until"
                    " the plugin is updated."));
    box.setDetailedText(technicalText(entry));
    QPushButton *tryAgain = box.addButton(QObject::tr("Try it again"), QMessageBox::AcceptRole);
    QPushButton *without = box.addButton(QObject::tr("Start without it"), QMessageBox::RejectRole);
    // Enter tries the plugin again; Escape or closing the box starts without it, which leaves the
    // list as it is.
    box.setDefaultButton(tryAgain);
    box.setEscapeButton(without);
    // A null answer after a termination signal differs from tryAgain too, so it also ends here
    // with nothing cleared.
    if (answerOf(box) != tryAgain) {
        qInfo().noquote() << (terminationRequested()
                                  ? QStringLiteral("[KEPT OFF] no answer before the termination"
                                                   " signal; the window's plugin stays off")
                                  : QStringLiteral("[KEPT OFF] the player starts the launcher"
                                                   " without its window"));
        return false;
    }

    QStringList notCleared;
    for (const QVariantMap &keptOffWindow : qAsConst(keptOff)) {
        const QString path = keptOffWindow.value(QStringLiteral("library")).toString();
        // A failure does not stop the loop. With two libraries and one failure, the other is off
        // the list, yet the result is false and no restart follows.
        if (!KeptOffPlugins::tryAgain(path))
            notCleared.append(path);
    }
    // The only way to a true result; the restart itself is left to the caller.
    if (notCleared.isEmpty()) {
        qInfo().noquote() << QStringLiteral(
                                 "[KEPT OFF] the player tries \"%1\" (%2) again: the launcher"
                                 " restarts to load it")
                                 .arg(name, library);
        return true;
    }
    qWarning().noquote() << QStringLiteral(
                                "[KEPT OFF] cannot take %1 off the list of plugins kept off; the"
                                " launcher starts without its window")
                                .arg(notCleared.join(QStringLiteral(", ")));
    QMessageBox failed(QMessageBox::Warning, title,
                       QObject::tr("The launcher could not change its list of plugins left out,"
                                   " so it starts without its window."));
    failed.setInformativeText(
        QObject::tr("Run \"orvane --try-plugins-again\" in a terminal to see why."));
    // With no button added, QMessageBox supplies an OK button. The answer is ignored, as the
    // launcher goes on without its window either way.
    answerOf(failed);
    return false;
}
