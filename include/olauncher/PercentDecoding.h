#pragma once

#include "OLauncherExport.h"

#include <QByteArray>
#include <QString>

// Percent-decodes UTF-8 bytes once: each well-formed escape (a '%' and two
// hexadecimal digits) becomes the byte it names, every other '%' stays as it
// stands, and the result is read as UTF-8 (bytes that are not UTF-8 become
// U+FFFD).
OLAUNCHER_EXPORT QString percentDecoded(const QByteArray &utf8);
