#pragma once

#include <QByteArrayList>
#include <QObject>
#include <QUrl>

class QTcpServer;
class QTcpSocket;

// A statistics collector on a real local socket: it answers every POST with
// a chosen HTTP status, or holds the request open without answering.
class FakeCollector : public QObject
{
    Q_OBJECT

public:
    enum class Behaviour { Answer, Hang };

    explicit FakeCollector(QObject *parent = nullptr);

    bool listen();
    // From now on connections to url() are refused.
    void stopListening();
    QUrl url() const;

    void setBehaviour(Behaviour behaviour, int status = 200);

    // Bodies of the requests received so far, in order.
    QByteArrayList bodies() const;

private:
    void onConnection();
    void onReadable(QTcpSocket *socket);

    QTcpServer *m_server;
    quint16 m_port = 0;
    Behaviour m_behaviour = Behaviour::Answer;
    int m_status = 200;
    QByteArrayList m_bodies;
};
