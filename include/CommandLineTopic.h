#pragma once

#include <QString>

// The command-line plugin publishes every command line it handles on the
// OEvent bus under this topic, as a QVariantMap with the keys below.
namespace CommandLineTopic {
inline const QString received = QStringLiteral("commandline/received");

inline const QString text = QStringLiteral("text");               // as received
inline const QString displayText = QStringLiteral("displayText"); // credentials masked
inline const QString kind = QStringLiteral("kind");               // "link", "option" or "text"
inline const QString action = QStringLiteral("action");           // links only
inline const QString target = QStringLiteral("target");           // links only
inline const QString query = QStringLiteral("query");             // links only, a QVariantMap
} // namespace CommandLineTopic
