#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <type_traits>

// Names one report of the statistics plugin. The host only stores it and
// hands it back, copied bit for bit.
struct ReportTicket
{
    quint64 batch;
    quint64 serial;
};

static_assert(sizeof(ReportTicket) == 16, "ReportTicket is 16 bytes by contract");
static_assert(std::is_trivially_copyable<ReportTicket>::value, "ReportTicket is copied bitwise");

struct LauncherEventArgs
{
    qint32 event;  // a LauncherEvent number
    qint32 detail; // not written by the host for launch and close
    QString text;
};

static_assert(offsetof(LauncherEventArgs, detail) == 4, "LauncherEventArgs layout is shared");
static_assert(offsetof(LauncherEventArgs, text) == 8, "LauncherEventArgs layout is shared");
static_assert(sizeof(LauncherEventArgs) == 8 + sizeof(QString),
              "LauncherEventArgs layout is shared");

// Offered by the statistics plugin. The slot order is ABI and must not change.
class IBuriedpoint
{
public:
    virtual ReportTicket sendLauncherEvent(const LauncherEventArgs &args) = 0;
    // Nonzero once the report the ticket names is finished.
    virtual qint32 isReportFinished(const ReportTicket &ticket) = 0;
    virtual ReportTicket sendReport() = 0;

protected:
    ~IBuriedpoint() = default;
};

#define IBuriedpoint_iid "OVL.IBuriedpoint/1.0"
Q_DECLARE_INTERFACE(IBuriedpoint, IBuriedpoint_iid)
