#include "olauncher/Log.h"

#include "LogLineFormat.h"
#include "MaskedMessage.h"
#include "RotatingLogFile.h"

#include "olauncher/RuntimePaths.h"

#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>
#include <QtDebug>

#include <atomic>
#include <cstdio>

#ifdef Q_OS_WIN
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace {

struct LogState
{
    QMutex mutex;
    RotatingLogFile file;
    QtMessageHandler previousHandler = nullptr;
    bool running = false;
    bool echoToStderr = false;
    // False once the file stopped taking lines (a full disk, a removed folder).
    bool fileTakesLines = false;
    std::atomic<QThread *> mainThread{nullptr};
    std::atomic<int> mainThreadId{0};
};

// Never destroyed: a second launch returns without stopping the log, and
// messages may still come while the process's statics are torn down.
LogState &state()
{
    static LogState *const logState = new LogState;
    return *logState;
}

QString threadLabel()
{
    if (QThread::currentThread() == state().mainThread.load())
        return QStringLiteral("main");
    return QString::number(quintptr(QThread::currentThreadId()));
}

void writeToStderr(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

// Qt calls this only for messages its category filter lets through: every
// line of the host, the runtime and the plugins passes here, and is masked
// here, before the file or stderr sees it.
void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QByteArray line = formatLogLine(type, context, threadLabel(), maskedMessage(message));
    LogState &log = state();
    QMutexLocker locker(&log.mutex);
    const bool written = log.file.write(line);
    if (written && log.file.takeRotationGivenUp()) {
        log.file.write(formatLogLine(QtWarningMsg, QMessageLogContext(), threadLabel(),
                                     QStringLiteral("[LOG] the log file is locked by another "
                                                    "process; appending without rotating")));
    }
    if (!written && log.fileTakesLines) {
        // Said once, straight to stderr: a message through Qt would come back here.
        writeToStderr(formatLogLine(QtWarningMsg, QMessageLogContext(), threadLabel(),
                                    QStringLiteral("[LOG] cannot write the log file any more; "
                                                   "logging to stderr")));
    }
    log.fileTakesLines = written;
    if (!written || log.echoToStderr)
        writeToStderr(line);
}

} // namespace

void Log::registerMainThreadID(int threadId)
{
    // The number does not identify a thread where ids are wider than an int,
    // so the calling thread itself is what marks "main".
    state().mainThreadId = threadId;
    state().mainThread = QThread::currentThread();
}

int Log::mainThreadID()
{
    return state().mainThreadId;
}

Log *Log::instance()
{
    static Log log;
    return &log;
}

void Log::start()
{
    LogState &log = state();
    bool fileOpen = false;
    {
        QMutexLocker locker(&log.mutex);
        if (log.running)
            return;
        log.running = true;
        log.echoToStderr = isatty(fileno(stderr));
        const QString folder = RuntimePaths::logDirectory();
        fileOpen = !folder.isEmpty() && log.file.open(folder + QStringLiteral("/orvane.log"));
        log.fileTakesLines = fileOpen;
    }
    log.previousHandler = qInstallMessageHandler(handleMessage);
    if (!fileOpen)
        qWarning() << "[LOG] cannot write the log file; logging to stderr only";
}

void Log::stop()
{
    LogState &log = state();
    {
        QMutexLocker locker(&log.mutex);
        if (!log.running)
            return;
        log.running = false;
    }
    qInstallMessageHandler(log.previousHandler);
    QMutexLocker locker(&log.mutex);
    log.file.flush();
    log.file.close();
}

QString Log::filePath() const
{
    QMutexLocker locker(&state().mutex);
    return state().file.filePath();
}

void Log::setMaxFileSize(qint64 bytes)
{
    QMutexLocker locker(&state().mutex);
    state().file.setMaxSize(bytes);
}

void Log::criticalForUser(const QString &message)
{
    qCritical().noquote() << message;
    // The log echoes to a terminal, and writes to stderr alone without a file.
    if (!isatty(fileno(stderr)) && !instance()->filePath().isEmpty()) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        std::fflush(stderr);
    }
}
