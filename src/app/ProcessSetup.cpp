/*
 * Small process-wide helpers for start-up: the environment block, toolkit attributes, thread ids
 * in the log's form and the web engine's debugging port. They share no state.
 */
#include "ProcessSetup.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>
#include <QThread>
#include <QVariant>

#ifdef Q_OS_WIN
#include <stdlib.h>
#else
#include <unistd.h>
#endif

char **startingEnvironment()
{
#ifdef Q_OS_WIN
    return _environ;
#else
    return environ;
#endif
}

void prepareGuiToolkit(bool showsWindows)
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    if (showsWindows)
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}

int threadIdForLog(unsigned long threadId)
{
    // toInt() gives 0 on overflow: 2147483647 is kept, 2147483648 becomes 0.
    return QString::number(threadId, 10).toInt(nullptr, 10);
}

int currentThreadIdForLog()
{
    return threadIdForLog(
        static_cast<unsigned long>(reinterpret_cast<quintptr>(QThread::currentThreadId())));
}

void applyRemoteDebuggingPort(const QVariant &port)
{
    // Text that is not a number converts to 0 and so is treated like a switched-off port.
    const int portNumber = port.toInt();
    if (portNumber > 0)
        qputenv("QTWEBENGINE_REMOTE_DEBUGGING", QByteArray::number(portNumber));
}
