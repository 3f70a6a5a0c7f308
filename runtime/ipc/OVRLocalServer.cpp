#include "olauncher/OVRLocalServer.h"
#include "olauncher/SignalStack.h"

#include "LocalEndpoint.h"
#include "MessageQueue.h"
#include "ServerWorker.h"

#include "olauncher/CommandLineOrigin.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QtDebug>

OVRLocalServer::OVRLocalServer(QObject *parent)
    : QObject(parent)
    , m_queue(new MessageQueue)
{}

// No signal from a destructor: the receivers may be gone already.
OVRLocalServer::~OVRLocalServer()
{
    stopServing();
    delete m_queue;
}

void OVRLocalServer::setReceiverMissing(bool missing)
{
    m_receiverMissing = missing;
}

void OVRLocalServer::launch(const QString &serverName)
{
    if (m_launched) {
        qWarning() << "[IPC] command server already launched, ignoring:" << serverName;
        return;
    }
    m_launched = true;
    const QString path = LocalEndpoint::socketPath(serverName);
    if (path.isEmpty())
        return;

    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("command server"));
    // Emitted on the new thread: a crash there still finds a stack to report on.
    connect(m_thread, &QThread::started, m_thread, &SignalStack::giveThisThreadOne,
            Qt::DirectConnection);
    m_worker = new ServerWorker(m_queue);
    m_worker->setReceiverMissing(m_receiverMissing);
    m_worker->moveToThread(m_thread);
    connect(m_worker, &ServerWorker::messagesQueued, this, &OVRLocalServer::deliverPending,
            Qt::QueuedConnection);
    m_thread->start();

    bool listening = false;
    QMetaObject::invokeMethod(
        m_worker, [this, &listening, path] { listening = m_worker->listen(path); },
        Qt::BlockingQueuedConnection);
    if (!listening) {
        stopServing();
        return;
    }
    // A command that arrives once the launcher is closing would be lost
    // with its window; unanswered, the sender hands it to the next launcher.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &OVRLocalServer::close);
    qInfo() << "[IPC] command server listening:" << path;
}

void OVRLocalServer::close()
{
    if (!m_thread)
        return;
    stopServing();
    // What the worker acknowledged before it stopped is queued here still.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    deliverPending();
}

void OVRLocalServer::stopServing()
{
    if (!m_thread)
        return;
    QMetaObject::invokeMethod(
        m_worker, [this] { m_worker->stop(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_worker;
    m_worker = nullptr;
    delete m_thread;
    m_thread = nullptr;
}

void OVRLocalServer::deliverPending()
{
    // A receiver may spin a nested event loop; messages arriving meanwhile
    // wait in the queue, and this outer pass hands them on in order.
    if (m_delivering)
        return;
    m_delivering = true;
    const QPointer<OVRLocalServer> alive(this);
    QString message;
    quint64 commandLine = 0;
    bool roomMade = false;
    while (m_queue->pop(&message, &commandLine, &roomMade)) {
        if (roomMade && m_worker) {
            ServerWorker *worker = m_worker;
            QMetaObject::invokeMethod(worker, [worker] { worker->roomMade(); },
                                      Qt::QueuedConnection);
        }
        // The receiver tells one launch's strings from another's by it.
        const CommandLineOrigin origin(commandLine);
        emit sig_receive(message);
        if (!alive)
            return;
    }
    m_delivering = false;
}
