/*
 * Puts itself in place as Qt's message handler and records what is logged until it is destroyed.
 * Qt takes a plain function pointer, so the static handle() finds the object through g_active;
 * captures must therefore not overlap. The queries filter a copy taken by messages(), which holds
 * the mutex just for the copying.
 */
#include "LogCapture.h"

#include <QMutexLocker>

#include <functional>

namespace {
LogCapture *g_active = nullptr;

QStringList textsWhere(const QList<LogCapture::Message> &messages,
                       const std::function<bool(const LogCapture::Message &)> &wanted)
{
    QStringList texts;
    for (const LogCapture::Message &message : messages) {
        if (wanted(message))
            texts.append(message.text);
    }
    return texts;
}
} // namespace

LogCapture::LogCapture()
{
    // Set before the handler is installed, so that the first message already finds its capture.
    g_active = this;
    m_previous = qInstallMessageHandler(&LogCapture::handle);
}

LogCapture::~LogCapture()
{
    // Undone in reverse order: new messages go to the previous handler before the pointer is
    // cleared.
    qInstallMessageHandler(m_previous);
    g_active = nullptr;
}

void LogCapture::handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    LogCapture *capture = g_active;
    if (!capture)
        return;
    {
        // The lock ends with this block. The mutex is not recursive, so a previous handler that
        // queried this capture would deadlock if it were still held.
        QMutexLocker locker(&capture->m_mutex);
        capture->m_messages.append(Message{type, QString::fromUtf8(context.category),
                                           QString::fromUtf8(context.function),
                                           QString::fromUtf8(context.file), text});
    }
    // Types are compared by name because QtInfoMsg has a higher number than QtWarningMsg.
    if (type != QtDebugMsg && type != QtInfoMsg && capture->m_previous)
        capture->m_previous(type, context, text);
}

QList<LogCapture::Message> LogCapture::messages() const
{
    QMutexLocker locker(&m_mutex);
    return m_messages;
}

QStringList LogCapture::lines() const
{
    return textsWhere(messages(), [](const Message &) { return true; });
}

bool LogCapture::contains(const QString &text) const
{
    return count(text) > 0;
}

int LogCapture::count(const QString &text) const
{
    return textsWhere(messages(),
                      [&](const Message &message) { return message.text.contains(text); })
        .size();
}

QStringList LogCapture::infoLines() const
{
    return textsWhere(messages(), [](const Message &message) {
        return message.type == QtInfoMsg && message.category == QLatin1String("default");
    });
}

QStringList LogCapture::linesOf(const QString &category) const
{
    return textsWhere(messages(),
                      [&](const Message &message) { return message.category == category; });
}

QStringList LogCapture::linesOf(const QString &category, QtMsgType type) const
{
    return textsWhere(messages(), [&](const Message &message) {
        return message.category == category && message.type == type;
    });
}
