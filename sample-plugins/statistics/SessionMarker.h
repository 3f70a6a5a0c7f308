#pragma once

#include <QString>

// A small file that holds the launcher session whose launch is recorded and
// whose close is not yet. Left behind, it tells the next session that this
// one crashed (or was killed).
namespace SessionMarker {
bool markOpen(const QString &path, const QString &session);
bool clear(const QString &path);
// The session a marker left open; empty when there is none.
QString openSession(const QString &path);
} // namespace SessionMarker
