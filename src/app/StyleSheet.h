#pragma once

class QApplication;
class QFile;

// Opens the style sheet file read-only and applies its UTF-8 text to the whole
// application. A file that cannot be opened is logged and leaves the
// application with an empty style sheet; start-up goes on either way.
void applyStyleSheet(QApplication &application, QFile &styleSheetFile);
