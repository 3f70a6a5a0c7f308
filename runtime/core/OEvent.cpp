#include "olauncher/OEvent.h"

#include <QCoreApplication>

OEvent::OEvent() = default;

void OEvent::init()
{
    instance();
}

OEvent *OEvent::instance()
{
    // Lives as long as the process: plugins may still publish while the
    // application object goes away.
    static OEvent *const bus = [] {
        auto *created = new OEvent;
        if (QCoreApplication *app = QCoreApplication::instance())
            created->moveToThread(app->thread());
        return created;
    }();
    return bus;
}

void OEvent::publish(const QString &topic, const QVariant &value)
{
    // Always queued, even from the GUI thread, so every subscriber sees the
    // events in the order they were published.
    QMetaObject::invokeMethod(
        this, [this, topic, value] { emit sig_published(topic, value); }, Qt::QueuedConnection);
}

void OEvent::subscribe(const QString &topic, QObject *context,
                       std::function<void(const QVariant &)> handler)
{
    // Direct: the handler runs where the signal is emitted, the GUI thread,
    // whatever thread context lives in.
    connect(
        this, &OEvent::sig_published, context,
        [topic, handler = std::move(handler)](const QString &published, const QVariant &value) {
            if (published == topic)
                handler(value);
        },
        Qt::DirectConnection);
}
