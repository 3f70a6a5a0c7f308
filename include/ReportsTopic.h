#pragma once

#include <QString>

// Whether the statistics plugin sends its reports to the collector: a
// player's choice, kept by that plugin across restarts. It publishes the
// choice (bool) on the OEvent bus under `sending` after reading it, after
// every change, and whenever anyone publishes `request` (no value). Anyone
// may publish `setSending` (bool) to change it. Nothing recorded while
// sending is off is ever sent; the statistics are still kept on this
// computer.
namespace ReportsTopic {
inline const QString sending = QStringLiteral("reports/sending");
inline const QString request = QStringLiteral("reports/sending/request");
inline const QString setSending = QStringLiteral("reports/sending/set");
} // namespace ReportsTopic
