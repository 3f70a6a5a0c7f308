// Floor: the least a Qt Widgets process costs, a QApplication that ends at
// its first event-loop turn.
#include <QApplication>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}
