#pragma once

#include <QList>
#include <QString>

// Marks of the launcher sessions whose launch is recorded and whose close is
// not yet: one small file per session, "<folder>/session-<session>", naming
// the process that holds it. Left behind by a process that is gone, a mark
// tells a later start that its session crashed (or was killed). A mark whose
// process still runs (another launcher of the same user, with a runtime
// folder of its own) is left alone. Earlier versions kept one mark,
// "<folder>/session", holding the session alone; it is judged as it was then:
// ended.
namespace SessionMarker {

bool markOpen(const QString &folder, const QString &session);
bool clear(const QString &folder, const QString &session);

struct Ended
{
    QString session;
    QString claimedPath; // where the mark was moved while it is recorded
};

// The sessions whose marks outlived their process (or, in this process,
// their plugin), each mark claimed (moved to a name of the claimant's) so
// that no other start records it as well.
QList<Ended> claimEnded(const QString &folder, const QString &claimant);
// Once the crash is recorded the claimed mark goes; else it is put back for
// the next start to try again.
bool settle(const QString &folder, const Ended &ended, bool recorded);

} // namespace SessionMarker
