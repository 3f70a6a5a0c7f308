#pragma once

#include <QObject>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

// POSTs spool batches to the statistics collector. A batch counts as
// accepted only on an HTTP 2xx answer.
class CollectorClient : public QObject
{
    Q_OBJECT

public:
    // Only http and https collectors are used; anything else gives an
    // invalid URL.
    static QUrl collectorUrl(const QString &configured);

    CollectorClient(const QUrl &url, QObject *parent);

    void send(quint64 batch, const QByteArray &lines);
    // Drops every request still open without reporting it.
    void abortAll();

signals:
    void sig_sent(quint64 batch, bool accepted);

private:
    void onFinished(QNetworkReply *reply, quint64 batch);

    QUrl m_url;
    QNetworkAccessManager *m_network;
};
