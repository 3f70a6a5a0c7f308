#pragma once

#include <QString>

// A message as the log may hold it: secrets masked (maskCredentials), and a
// message longer than Log::MaxMessageLength cut to that length first, with
// a note of how many characters were cut.
QString maskedMessage(const QString &message);
