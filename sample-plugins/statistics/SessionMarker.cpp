#include "SessionMarker.h"

#include <olauncher/OLauncher.h>
#include <olauncher/PrivateFile.h>
#include <olauncher/ProcessOwner.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <cstdio>

namespace {

const QString legacyName = QStringLiteral("session");
const QString markPrefix = QStringLiteral("session-");
const QString sessionKey = QStringLiteral("session");
const QString instanceKey = QStringLiteral("instance");
const QString ownerKey = QStringLiteral("owner");
// A mark is a few hundred bytes; more is not a mark of ours.
constexpr qint64 maxMarkSize = 4096;

QString markPath(const QString &folder, const QString &session)
{
    return QDir(folder).filePath(markPrefix + session);
}

bool isSession(const QString &text)
{
    return text.size() == 36 && !QUuid::fromString(text).isNull();
}

// The session of a mark, with its holder unless the mark is an earlier
// version's; an empty session when the file holds no mark.
struct Mark
{
    QString session;
    QJsonObject owner;
};

Mark readMark(const QString &path)
{
    QFile file(path);
    if (!PrivateFile::open(file, QIODevice::ReadOnly))
        return Mark();
    const QByteArray text = file.read(maxMarkSize);
    const QJsonObject mark = QJsonDocument::fromJson(text).object();
    if (mark.isEmpty()) {
        const QString session = QString::fromUtf8(text).trimmed();
        return Mark{isSession(session) ? session : QString(), QJsonObject()};
    }
    const QString session = mark.value(sessionKey).toString();
    return Mark{isSession(session) ? session : QString(), mark.value(ownerKey).toObject()};
}

// A mark that names no holder is judged as earlier versions judged every
// mark: its session ended. So is one of this very process: the claimant's own
// session has no mark yet, so it is an earlier plugin session's.
bool hasEnded(const Mark &mark, const QJsonObject &self)
{
    return mark.owner.isEmpty() || mark.owner == self ||
           ProcessOwner::stateOf(mark.owner) == ProcessOwner::State::Gone;
}

} // namespace

namespace SessionMarker {

bool markOpen(const QString &folder, const QString &session)
{
    if (!PrivateFile::ensureFolder(folder))
        return false;
    const QString path = markPath(folder, session);
    const QJsonObject mark{{sessionKey, session},
                           {instanceKey, OLConfig(AppConfig::InstanceLockName).toString()},
                           {ownerKey, ProcessOwner::current()}};
    return PrivateFile::replaceWhole(path, QJsonDocument(mark).toJson(QJsonDocument::Compact) + '\n');
}

bool clear(const QString &folder, const QString &session)
{
    const QString path = markPath(folder, session);
    return PrivateFile::removeOwn(path);
}

QList<Ended> claimEnded(const QString &folder, const QString &claimant)
{
    QList<Ended> ended;
    const QJsonObject self = ProcessOwner::current();
    const QStringList names = QDir(folder).entryList({legacyName, markPrefix + QLatin1Char('*')},
                                                     QDir::AllEntries | QDir::System |
                                                         QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (name != legacyName && !isSession(name.mid(markPrefix.size())))
            continue; // a scratch file of a mark being written, or a claimed one
        const QString path = QDir(folder).filePath(name);
        const Mark mark = readMark(path);
        if (mark.session.isEmpty() || !hasEnded(mark, self))
            continue;
        const QString claimed = path + QStringLiteral(".claimed-") + claimant;
        // Of two starts judging one mark at once, only one moves it.
        if (std::rename(QFile::encodeName(path).constData(),
                        QFile::encodeName(claimed).constData()) == 0)
            ended.append(Ended{mark.session, claimed});
    }
    return ended;
}

bool settle(const QString &folder, const Ended &ended, bool recorded)
{
    if (recorded)
        return PrivateFile::removeOwn(ended.claimedPath);
    return std::rename(QFile::encodeName(ended.claimedPath).constData(),
                       QFile::encodeName(markPath(folder, ended.session)).constData()) == 0;
}

} // namespace SessionMarker
