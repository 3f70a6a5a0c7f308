// Another program's window on the Wayland desktop: it shows, takes the
// focus as a new window does, and, once on screen, asks the compositor for
// an activation token for its surface, as a desktop does when it launches a
// program from its own window, and writes it to the file named by its
// argument.

#include "WaylandActivation.h"

#include <QApplication>
#include <QSaveFile>
#include <QTimer>
#include <QWidget>
#include <QWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const QString tokenFile = QString::fromLocal8Bit(argv[1]);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Another program"));
    window.resize(320, 200);
    window.show();

    // The token is the desktop's to give once its window is on screen.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &window, [&] {
        if (!window.windowHandle() || !window.windowHandle()->isExposed())
            return;
        poll.stop();
        QSaveFile file(tokenFile);
        const QByteArray token = WaylandActivation::requestToken(window.windowHandle());
        if (!file.open(QIODevice::WriteOnly) || file.write(token) != token.size() || !file.commit())
            QCoreApplication::exit(1);
    });
    poll.start(20);
    return app.exec();
}
