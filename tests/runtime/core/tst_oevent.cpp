/*
 * Subscribes lambdas that write to local variables, publishes from the main thread or a pool
 * thread, and checks what arrived. The tests do not count on delivery before publish() returns;
 * they wait with the QTRY macros, which run the event loop until the expected state is reached or
 * time runs out. One bus serves all the tests, so each uses topic names of its own.
 */
#include "olauncher/OEvent.h"

#include <QtTest>

// The event bus: published from any thread, delivered on the GUI thread in
// publishing order, for as long as the subscriber's context lives.
class TestOEvent : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void poolThreadEventsArriveOnGuiThreadInOrder();
    void contextInAnotherThreadIsServedOnGuiThread();
    void topicsAreKeptApart();
    void subscriptionEndsWithContext();
};

void TestOEvent::initTestCase()
{
    OEvent::init();
}

void TestOEvent::poolThreadEventsArriveOnGuiThreadInOrder()
{
    constexpr int count = 500;
    QObject context;
    QList<int> received;
    bool allOnGuiThread = true;
    OEvent::instance()->subscribe(QStringLiteral("test.order"), &context,
                                  [&](const QVariant &value) {
                                      // Accumulates over the deliveries: a single one on another
                                      // thread leaves this false for good.
                                      allOnGuiThread &= QThread::currentThread() == qApp->thread();
                                      received << value.toInt();
                                  });

    QThreadPool pool;
    pool.start([] {
        for (int n = 0; n < count; ++n)
            OEvent::instance()->publish(QStringLiteral("test.order"), n);
    });
    // This only means that all 500 events are published; the next line runs the event loop until
    // they are delivered.
    QVERIFY(pool.waitForDone(30000));
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), count, 30000);

    QVERIFY(allOnGuiThread);
    for (int n = 0; n < count; ++n)
        QCOMPARE(received.at(n), n);
}

void TestOEvent::contextInAnotherThreadIsServedOnGuiThread()
{
    QThread worker;
    worker.start();
    QObject context;
    // A delivery that followed the context's thread would now record the worker and fail the
    // comparison below.
    context.moveToThread(&worker);
    QThread *servedOn = nullptr;
    OEvent::instance()->subscribe(
        QStringLiteral("test.thread"), &context,
        [&servedOn](const QVariant &) { servedOn = QThread::currentThread(); });

    OEvent::instance()->publish(QStringLiteral("test.thread"), 1);
    QTRY_VERIFY(servedOn);
    QCOMPARE(servedOn, qApp->thread());
    // The thread must have finished before its QThread object is destroyed at the end of the
    // function.
    worker.quit();
    QVERIFY(worker.wait(30000));
}

void TestOEvent::topicsAreKeptApart()
{
    QObject context;
    QStringList received;
    OEvent::instance()->subscribe(QStringLiteral("test.a"), &context,
                                  [&](const QVariant &value) { received << value.toString(); });

    // Published first, so with order kept a leak between topics would put this text ahead of
    // "mine".
    OEvent::instance()->publish(QStringLiteral("test.b"), QStringLiteral("other topic"));
    OEvent::instance()->publish(QStringLiteral("test.a"), QStringLiteral("mine"));
    QTRY_COMPARE(received, QStringList{QStringLiteral("mine")});
}

void TestOEvent::subscriptionEndsWithContext()
{
    int calls = 0;
    auto context = std::make_unique<QObject>();
    OEvent::instance()->subscribe(QStringLiteral("test.end"), context.get(),
                                  [&calls](const QVariant &) { ++calls; });
    OEvent::instance()->publish(QStringLiteral("test.end"), 1);
    // Shows that the subscription worked, so that the unchanged count at the end means something.
    QTRY_COMPARE(calls, 1);

    context.reset();
    OEvent::instance()->publish(QStringLiteral("test.end"), 2);
    // A later event on another topic proves the earlier one was delivered.
    QObject witness;
    bool witnessed = false;
    OEvent::instance()->subscribe(QStringLiteral("test.witness"), &witness,
                                  [&witnessed](const QVariant &) { witnessed = true; });
    OEvent::instance()->publish(QStringLiteral("test.witness"), 0);
    QTRY_VERIFY(witnessed);
    QCOMPARE(calls, 1);
}

QTEST_GUILESS_MAIN(TestOEvent)
#include "tst_oevent.moc"
