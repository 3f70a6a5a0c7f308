#pragma once

#include <QByteArray>
#include <QString>

// The registry store's folder and file on disk: private to the user, and
// replaced whole so that no reader or crash ever meets a half-written file.
namespace StoreFolder {

// "<config>/orvane/registry.ini", its folder created (or narrowed) to 0700.
// Empty, with a warning, when there is no usable folder.
QString storePath();

// The whole file; a missing file is empty and readable.
QByteArray readFile(const QString &path, bool *readable);

// Writes text to a scratch file beside path (mode 0600), flushes it to disk
// and renames it over path. A store made read-only is left alone. False, with
// a warning, when the store was not replaced.
bool replaceFile(const QString &path, const QByteArray &text);

} // namespace StoreFolder
