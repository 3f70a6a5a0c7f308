/*
 * Reads the whole file and sets its text on the application.
 */
#include "StyleSheet.h"

#include <QApplication>
#include <QFile>
#include <QtDebug>

void applyStyleSheet(QApplication &application, QFile &styleSheetFile)
{
    if (!styleSheetFile.open(QIODevice::ReadOnly))
        qWarning() << "Can't open the style sheet file.";
    // After a failed open this reads nothing, so the sheet set before is replaced by an empty one.
    application.setStyleSheet(QString(styleSheetFile.readAll()));
}
