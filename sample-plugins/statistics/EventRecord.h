#pragma once

#include <QByteArray>
#include <QDateTime>

struct LauncherEventArgs;

// One launcher event as a spool line: a compact JSON object ending in '\n',
// {"batch","time","event","name","text"} plus "detail" for the events whose
// second field the host fills (not for launch and close, which leave it unset).
QByteArray eventRecordLine(const LauncherEventArgs &args, quint64 batch, const QDateTime &time);
