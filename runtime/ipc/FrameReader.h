#pragma once

#include <QByteArray>
#include <QString>

// The command connection's wire format. A message travels as one frame:
// the four magic bytes, its UTF-8 byte count as a big-endian quint32, then
// the bytes. The server answers each frame it has taken into its queue with
// one ack byte, or, when the launcher has no command-line handler, with one
// "no receiver" byte: the message arrived and nobody will handle it.
namespace LocalFrame {
constexpr char kMagic[4] = {'O', 'V', 'M', '1'};
constexpr int kHeaderSize = 8;
constexpr quint32 kMaxMessageBytes = 1024 * 1024;
constexpr char kAck = 0x06;
constexpr char kNoReceiver = 0x15;

QByteArray encode(const QByteArray &utf8);
} // namespace LocalFrame

// Cuts the byte stream of one connection into messages.
class FrameReader
{
public:
    enum class Result {
        Message,   // one message taken off the stream
        NeedMore,  // nothing complete yet
        NotAFrame, // the bytes do not start with a frame header
        Oversized, // the header announces more than kMaxMessageBytes
        BadText,   // the message bytes are not valid UTF-8
    };

    void append(const QByteArray &bytes);
    // `bytes`: the message's size on the wire.
    Result next(QString *message, qint64 *bytes = nullptr);

    bool hasPartialFrame() const { return !m_buffer.isEmpty(); }
    // The byte count the current header announces; 0 before it is complete.
    quint32 announcedSize() const;

private:
    QByteArray m_buffer;
};
