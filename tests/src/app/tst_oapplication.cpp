// Quit requests on the real application object: a Quit event and the
// lastWindowClosed signal take the same three paths.

#include "IMainWindow.h"
#include "OApplication.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <memory>

namespace {

class CountingMainWindow : public IMainWindow
{
public:
    void prepareStartup(bool) override {}
    void onQuitRequested() override { ++quitRequests; }
    void onHostReady() override {}

    int quitRequests = 0;
};

enum class Trigger { QuitEvent, LastWindowClosed };
enum class Scene { VisibleWidget, MainWindowSet, Neither };

// Exit code of exec() when the request did not end the event loop.
constexpr int StillRunning = 42;

// Runs the event loop, makes the request from inside it and reports whether
// it ended the loop: quit() ends it at once, before the fallback exit below
// gets its turn.
int requestQuitInEventLoop(OApplication &app, Trigger trigger, bool *eventAccepted,
                           bool *eventResult)
{
    QTimer fallback;
    fallback.setSingleShot(true);
    QObject::connect(&fallback, &QTimer::timeout, [] { QCoreApplication::exit(StillRunning); });
    QTimer::singleShot(0, &app, [&] {
        if (trigger == Trigger::QuitEvent) {
            QEvent quit(QEvent::Quit);
            quit.ignore();
            *eventResult = QCoreApplication::sendEvent(&app, &quit);
            *eventAccepted = quit.isAccepted();
        } else {
            emit app.lastWindowClosed();
        }
        fallback.start(0);
    });
    const int exitCode = QCoreApplication::exec();
    fallback.stop();
    return exitCode;
}

} // namespace

Q_DECLARE_METATYPE(Trigger)
Q_DECLARE_METATYPE(Scene)

class OApplicationTest : public QObject
{
    Q_OBJECT

public:
    explicit OApplicationTest(OApplication &app)
        : m_app(app)
    {}

private slots:
    void cleanup();
    void quitRequest_data();
    void quitRequest();
    void noWidgetsAtAllQuitsAtOnce();
    void otherEventsBehaveAsInQApplication();

private:
    OApplication &m_app;
};

void OApplicationTest::cleanup()
{
    m_app.setMainWindow(nullptr);
}

void OApplicationTest::quitRequest_data()
{
    QTest::addColumn<Trigger>("trigger");
    QTest::addColumn<Scene>("scene");
    QTest::addColumn<bool>("loopEnds");
    QTest::addColumn<int>("quitRequests");
    QTest::addColumn<bool>("widgetsHidden");

    const struct
    {
        Trigger trigger;
        const char *name;
    } triggers[] = {{Trigger::QuitEvent, "quit event"},
                    {Trigger::LastWindowClosed, "lastWindowClosed"}};
    for (const auto &t : triggers) {
        QTest::addRow("%s, a widget visible", t.name)
            << t.trigger << Scene::VisibleWidget << false << 0 << false;
        QTest::addRow("%s, main window set", t.name)
            << t.trigger << Scene::MainWindowSet << false << 1 << false;
        QTest::addRow("%s, neither", t.name) << t.trigger << Scene::Neither << true << 0 << true;
    }
}

void OApplicationTest::quitRequest()
{
    QFETCH(Trigger, trigger);
    QFETCH(Scene, scene);
    QFETCH(bool, loopEnds);
    QFETCH(int, quitRequests);
    QFETCH(bool, widgetsHidden);

    // A shown widget, plus one that is shown but not visible because its
    // window is hidden: only the latter tells whether widgets get hidden.
    QWidget shown;
    QWidget hiddenWindow;
    auto *shownChild = new QWidget(&hiddenWindow);
    shownChild->show();
    if (scene == Scene::VisibleWidget) {
        shown.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shown));
    }
    CountingMainWindow mainWindow;
    // A main window in the visible-widget scene too: the visible widget wins.
    if (scene != Scene::Neither)
        m_app.setMainWindow(&mainWindow);

    bool accepted = false;
    bool result = false;
    const int exitCode = requestQuitInEventLoop(m_app, trigger, &accepted, &result);

    QCOMPARE(exitCode, loopEnds ? 0 : StillRunning);
    QCOMPARE(mainWindow.quitRequests, quitRequests);
    QCOMPARE(shownChild->isHidden(), widgetsHidden);
    QCOMPARE(shown.isVisible(), scene == Scene::VisibleWidget);
    if (trigger == Trigger::QuitEvent) {
        QVERIFY(result);
        QVERIFY(accepted);
    }
}

void OApplicationTest::noWidgetsAtAllQuitsAtOnce()
{
    QVERIFY(QApplication::allWidgets().isEmpty());
    bool accepted = false;
    bool result = false;
    QCOMPARE(requestQuitInEventLoop(m_app, Trigger::QuitEvent, &accepted, &result), 0);
}

void OApplicationTest::otherEventsBehaveAsInQApplication()
{
    CountingMainWindow mainWindow;
    m_app.setMainWindow(&mainWindow);

    // A custom event goes down to QObject, which takes it as handled.
    QEvent user(QEvent::User);
    QVERIFY(QCoreApplication::sendEvent(&m_app, &user));

    // Handled by QApplication: a language change reaches the windows.
    QWidget window;
    window.show();
    int languageChanges = 0;
    struct Watcher : QObject
    {
        int *count;
        explicit Watcher(int *c)
            : count(c)
        {}
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::LanguageChange)
                ++*count;
            return false;
        }
    } watcher(&languageChanges);
    window.installEventFilter(&watcher);
    QEvent languageChange(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&m_app, &languageChange);
    QTRY_VERIFY(languageChanges > 0);
    QCOMPARE(mainWindow.quitRequests, 0);
}

int main(int argc, char **argv)
{
    OApplication app(argc, argv);
    OApplicationTest test(app);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_oapplication.moc"
