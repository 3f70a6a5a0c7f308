/*
 * Builds test frames: header() gives eight bytes, so frame() of a five-byte message is 13 bytes
 * long.
 */
#include "CommandFrames.h"

#include <QtEndian>

namespace CommandFrames {

QByteArray header(quint32 size)
{
    QByteArray bytes("OVM1");
    char count[4];
    qToBigEndian<quint32>(size, count);
    // The length is given because zero bytes in the count would end a C string.
    return bytes.append(count, 4);
}

QByteArray frame(const QByteArray &utf8)
{
    return header(quint32(utf8.size())) + utf8;
}

} // namespace CommandFrames
