#pragma once

#include "OLauncherExport.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

// A small in-process event bus. publish() may be called from any thread;
// subscribers are always called on the GUI thread, in publishing order.
// Delivery is queued, also when publishing on the GUI thread itself.
class OLAUNCHER_EXPORT OEvent : public QObject
{
    Q_OBJECT
public:
    static void init();
    static OEvent *instance();

    void publish(const QString &topic, const QVariant &value);
    // The subscription ends when context is destroyed.
    void subscribe(const QString &topic, QObject *context,
                   std::function<void(const QVariant &)> handler);

signals:
    void sig_published(const QString &topic, const QVariant &value);

private:
    OEvent();
};
