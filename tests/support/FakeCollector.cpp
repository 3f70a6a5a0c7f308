/*
 * Plays an HTTP server on a loopback port that the system picks. listen() must succeed before
 * url() is of use, since the port is stored there. Each connection's bytes go to onReadable(),
 * which waits for a whole request, records its body, then answers or stays silent as
 * setBehaviour() last chose.
 */
#include "FakeCollector.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

FakeCollector::FakeCollector(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &FakeCollector::onConnection);
}

bool FakeCollector::listen()
{
    if (!m_server->listen(QHostAddress::LocalHost))
        return false;
    // Kept apart from the server, whose serverPort() is 0 once closed: url() must name the same
    // port after stopListening().
    m_port = m_server->serverPort();
    return true;
}

void FakeCollector::stopListening()
{
    m_server->close();
}

QUrl FakeCollector::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/collect").arg(m_port));
}

void FakeCollector::setBehaviour(Behaviour behaviour, int status)
{
    m_behaviour = behaviour;
    m_status = status;
}

QByteArrayList FakeCollector::bodies() const
{
    return m_bodies;
}

void FakeCollector::onConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
    }
}

void FakeCollector::onReadable(QTcpSocket *socket)
{
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    // TCP may split a request anywhere, so the bytes so far stay with their socket and are parsed
    // again from the start.
    socket->setProperty("request", request);

    const int headerEnd = request.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    int contentLength = 0;
    const QList<QByteArray> headers = request.left(headerEnd).split('\n');
    for (const QByteArray &header : headers) {
        if (header.toLower().startsWith("content-length:"))
            contentLength = header.mid(int(qstrlen("content-length:"))).trimmed().toInt();
    }
    const QByteArray body = request.mid(headerEnd + 4);
    if (body.size() < contentLength)
        return;

    // Recorded before the behaviour is looked at, so bodies() holds unanswered requests too.
    m_bodies.append(body);
    if (m_behaviour == Behaviour::Hang)
        return;
    socket->write("HTTP/1.1 " + QByteArray::number(m_status) +
                  " Status\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    socket->disconnectFromHost();
}
