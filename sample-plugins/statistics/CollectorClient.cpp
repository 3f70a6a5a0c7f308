/*
 * Posts batches of lines to one URL and reports through sig_sent whether each was accepted. send()
 * does not wait: the reply ends in onFinished(), and the batch number travels in the lambda, so
 * several requests may be open and end in any order. Nothing is retried here.
 */
#include "CollectorClient.h"


#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

// A dead collector must not keep requests open for the whole session.
constexpr int transferTimeoutMs = 15000;

} // namespace

QUrl CollectorClient::collectorUrl(const QString &configured)
{
    // Strict mode turns malformed text down instead of repairing it. "localhost/in" parses, but as
    // a relative URL without scheme or host, so it fails the test below.
    const QUrl url(configured.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && !url.host().isEmpty() &&
        (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
        return url;
    }
    // Empty text gives the same invalid URL but no warning.
    if (!configured.trimmed().isEmpty())
        qWarning() << "[STATS] collector URL not used:" << configured;
    return QUrl();
}

CollectorClient::CollectorClient(const QUrl &url, QObject *parent)
    : QObject(parent)
    , m_url(url)
    , m_network(new QNetworkAccessManager(this))
{}

void CollectorClient::send(quint64 batch, const QByteArray &lines)
{
    QNetworkRequest request(m_url);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-ndjson"));
    request.setTransferTimeout(transferTimeoutMs);
    QNetworkReply *reply = m_network->post(request, lines);
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, batch] { onFinished(reply, batch); });
}

void CollectorClient::abortAll()
{
    const auto replies = m_network->findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : replies) {
        // Disconnected first, because abort() emits finished() and onFinished() would then report
        // the batch as not accepted. With that slot gone, the reply has to be deleted here.
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
}

void CollectorClient::onFinished(QNetworkReply *reply, quint64 batch)
{
    reply->deleteLater();
    // Gives 0 when no HTTP answer came. The range is tested besides the error, since a redirect
    // that is not followed can end without one.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool accepted = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
    if (!accepted)
        qWarning() << "[STATS] collector did not accept a batch:"
                   << reply->errorString();
    emit sig_sent(batch, accepted);
}
