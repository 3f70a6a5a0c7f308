/*
 * Records Qt's log messages through a handler that stays installed while the object lives. The
 * static handle() reaches the object through `current`, and the previous handler is kept for the
 * whole file too, so captures must follow one another without overlap. The list has no lock:
 * logging and reading belong on one thread.
 */
#include "MessageCapture.h"

#include <QStringList>

namespace {
MessageCapture *current = nullptr;
QtMessageHandler previousHandler = nullptr;
} // namespace

MessageCapture::MessageCapture()
{
    current = this;
    previousHandler = qInstallMessageHandler(&MessageCapture::handle);
}

MessageCapture::~MessageCapture()
{
    qInstallMessageHandler(previousHandler);
    current = nullptr;
}

void MessageCapture::handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (current) {
        // The context's texts are C strings and may be null, as function and file are when Qt's
        // log context is compiled out; fromUtf8() makes an empty string of that.
        current->m_messages.append(Message{type, QString::fromUtf8(context.category),
                                           QString::fromUtf8(context.function),
                                           QString::fromUtf8(context.file), text});
    }
    if (type != QtDebugMsg && type != QtInfoMsg && previousHandler)
        previousHandler(type, context, text);
}

QStringList MessageCapture::infoLines() const
{
    QStringList lines;
    for (const Message &message : m_messages) {
        if (message.type == QtInfoMsg && message.category == QLatin1String("default"))
            lines.append(message.text);
    }
    return lines;
}

QStringList MessageCapture::linesOf(const QString &category) const
{
    QStringList lines;
    for (const Message &message : m_messages) {
        if (message.category == category)
            lines.append(message.text);
    }
    return lines;
}

QStringList MessageCapture::linesOf(const QString &category, QtMsgType type) const
{
    QStringList lines;
    for (const Message &message : m_messages) {
        if (message.category == category && message.type == type)
            lines.append(message.text);
    }
    return lines;
}
