/*
 * Turns percent escapes back into bytes and reads them all as UTF-8 at the end, so a character
 * escaped as several bytes comes out whole.
 */
#include "olauncher/PercentDecoding.h"

#include "HexDigit.h"

QString percentDecoded(const QByteArray &utf8)
{
    QByteArray bytes;
    bytes.reserve(utf8.size());
    for (int i = 0; i < utf8.size(); ++i) {
        const int high = i + 2 < utf8.size() && utf8[i] == '%' ? hexDigitValue(uchar(utf8[i + 1])) : -1;
        const int low = high < 0 ? -1 : hexDigitValue(uchar(utf8[i + 2]));
        if (low < 0) {
            // An incomplete or malformed escape such as "%4G" stays as written.
            bytes.append(utf8[i]);
            continue;
        }
        // "%41" gives 4 * 16 + 1 = 65, 'A'.
        bytes.append(char(high * 16 + low));
        i += 2;
    }
    return QString::fromUtf8(bytes);
}
