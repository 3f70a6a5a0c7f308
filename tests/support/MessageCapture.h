#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// Collects the messages sent through Qt's message logger while it lives.
// Warnings and worse still reach the previous handler, so they show up in
// the test output.
class MessageCapture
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

    MessageCapture();
    ~MessageCapture();
    MessageCapture(const MessageCapture &) = delete;
    MessageCapture &operator=(const MessageCapture &) = delete;

    const QList<Message> &messages() const { return m_messages; }
    // The texts of the info lines of the default category, in order.
    QStringList infoLines() const;
    // The texts of the messages of one category, in order.
    QStringList linesOf(const QString &category) const;
    // The same, of one type only.
    QStringList linesOf(const QString &category, QtMsgType type) const;

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text);

    QList<Message> m_messages;
};
