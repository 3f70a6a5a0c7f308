#pragma once

#include <QMutex>
#include <QStringList>
#include <QtGlobal>

// Collects every message Qt's logger gets while it lives, from any thread,
// and still passes each on to the previous handler.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();

    QStringList lines() const;
    bool contains(const QString &text) const;
    int count(const QString &text) const;

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message);

    mutable QMutex m_mutex;
    QStringList m_lines;
    QtMessageHandler m_previous;
};
