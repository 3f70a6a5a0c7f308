#pragma once

#include <QByteArray>

// The store's text as QSettings edits it. Qt 5's QSettings rewrites a file
// whole: with its default encoding it reads bytes that are not ASCII as
// Latin-1 and writes them back as escapes, so text others wrote in UTF-8
// (as Qt 6 and most tools do) or typed by hand would not come back as it was;
// with the UTF-8 codec it would write the launcher's own text in a form Qt 5's
// default reader misreads, and it drops every character beyond U+FFFF. So
// QSettings edits a copy in which every such byte of a value is the escape
// "\xdcNN" (a code unit nothing else uses) and writes in its default
// encoding; afterwards those escapes become the bytes they stand for again.
// What others wrote comes back byte for byte; the launcher's own text is
// written as QSettings' escapes, which Qt 5 and Qt 6 read alike.
namespace StoreText {

// The store's bytes, each non-ASCII byte of a value escaped.
QByteArray forQSettings(const QByteArray &text);

// What QSettings wrote, those escapes the bytes they stand for again.
QByteArray fromQSettings(const QByteArray &text);

} // namespace StoreText
