#include "olauncher/OVRLocalServer.h"

#include "LocalEndpoint.h"
#include "ServerWorker.h"

#include "olauncher/CommandLineOrigin.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QtDebug>

OVRLocalServer::OVRLocalServer(QObject *parent)
    : QObject(parent)
{}

// No signal from a destructor: the receivers may be gone already.
OVRLocalServer::~OVRLocalServer()
{
    stopServing();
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
    m_worker = new ServerWorker;
    m_worker->moveToThread(m_thread);
    // Queued: each message joins this thread's queue in the order its
    // connection acknowledged it.
    connect(m_worker, &ServerWorker::messageReceived, this, &OVRLocalServer::enqueue,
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

void OVRLocalServer::enqueue(quint64 commandLine, const QString &message)
{
    m_pending.enqueue({commandLine, message});
    deliverPending();
}

void OVRLocalServer::deliverPending()
{
    // A receiver may spin a nested event loop; messages arriving meanwhile
    // wait in the queue, and this outer pass hands them on in order.
    if (m_delivering)
        return;
    m_delivering = true;
    const QPointer<OVRLocalServer> alive(this);
    while (!m_pending.isEmpty()) {
        const QPair<quint64, QString> next = m_pending.dequeue();
        // The receiver tells one launch's strings from another's by it.
        const CommandLineOrigin origin(next.first);
        emit sig_receive(next.second);
        if (!alive)
            return;
    }
    m_delivering = false;
}
