#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects every message Qt's logger gets while it lives, from any thread.
// Warnings and worse still reach the previous handler, so they show up in
// the test output.
class LogCapture
{
public:
    struct Message
    {
        QtMsgType type;
        QString category;
        QString function;
        QString file;
        QString text;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QList<Message> messages() const;
    // The texts of all messages, in order.
    QStringList lines() const;
    bool contains(const QString &text) const;
    // How many messages hold `text`.
    int count(const QString &text) const;
    // The texts of the info lines of the default category, in order.
    QStringList infoLines() const;
    // The texts of the messages of one category, in order.
    QStringList linesOf(const QString &category) const;
    // The same, of one type only.
    QStringList linesOf(const QString &category, QtMsgType type) const;

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text);

    mutable QMutex m_mutex;
    QList<Message> m_messages;
    QtMessageHandler m_previous;
};
