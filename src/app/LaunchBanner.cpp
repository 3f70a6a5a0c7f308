/*
 * Builds the line that tells one process from another in the log, and writes it and the closing
 * line through qInfo under the same tag. The text is made apart from the logging, so it can also
 * be had alone.
 */
#include "LaunchBanner.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSysInfo>
#include <QtDebug>

namespace {

QString roleText(LaunchRole role)
{
    switch (role) {
    case LaunchRole::Primary:
        return QStringLiteral("primary launch");
    case LaunchRole::Second:
        return QStringLiteral("second launch");
    case LaunchRole::StartingAfresh:
        return QStringLiteral("launch starting the first launcher afresh");
    case LaunchRole::LockUnusable:
        // Falls out to a null string, so the banner shows an empty field between two commas.
        break;
    }
    return QString();
}

} // namespace

QString launchBannerText(LaunchRole role)
{
    return QStringLiteral("Orvane %1, pid %2, %3, Qt %4, %5 (%6)")
        .arg(QStringLiteral(ORVANE_VERSION))
        .arg(QCoreApplication::applicationPid())
        .arg(roleText(role))
        .arg(QString::fromLatin1(qVersion()), QSysInfo::prettyProductName(),
             QGuiApplication::platformName());
}

void logLaunchBanner(LaunchRole role)
{
    qInfo() << "[LAUNCH]" << launchBannerText(role);
}

void logLaunchEnd(int exitCode, bool restarting)
{
    // On a restart the code passed in is only what the event loop returned, so it is logged apart
    // from the exit code 0.
    if (restarting)
        qInfo() << "[LAUNCH] exit code 0, restarting; event loop code:" << exitCode;
    else
        qInfo() << "[LAUNCH] exit code:" << exitCode;
}
