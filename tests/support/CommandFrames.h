#pragma once

#include <QByteArray>
#include <QtGlobal>

// The command socket's frames written out by hand, not by the runtime's own
// encoder: the wire format is a contract between launcher versions, so an
// older second launch must still reach a newer running launcher.
//   "OVM1", the message's byte count as a big-endian quint32, the message.
namespace CommandFrames {
// A frame's header announcing `size` bytes, whatever follows it.
QByteArray header(quint32 size);
// A whole frame holding `utf8`.
QByteArray frame(const QByteArray &utf8);
} // namespace CommandFrames
