/*
 * Builds and takes apart the frames of the command connection. encode() writes a whole frame for
 * the sender; at the receiving end append() collects bytes in whatever pieces they arrive, and
 * next() cuts at most one message per call from the front of the buffer. Only a Message result
 * consumes bytes, so the caller repeats next() until it gets NeedMore.
 */
#include "FrameReader.h"

#include <QTextCodec>
#include <QtEndian>

#include <cstring>

namespace LocalFrame {

QByteArray encode(const QByteArray &utf8)
{
    QByteArray frame;
    frame.reserve(kHeaderSize + utf8.size());
    frame.append(kMagic, sizeof kMagic);
    char size[4];
    qToBigEndian<quint32>(quint32(utf8.size()), size);
    frame.append(size, sizeof size);
    frame.append(utf8);
    return frame;
}

} // namespace LocalFrame

void FrameReader::append(const QByteArray &bytes)
{
    m_buffer.append(bytes);
}

quint32 FrameReader::announcedSize() const
{
    if (m_buffer.size() < LocalFrame::kHeaderSize)
        return 0;
    return qFromBigEndian<quint32>(m_buffer.constData() + sizeof LocalFrame::kMagic);
}

FrameReader::Result FrameReader::next(QString *message, qint64 *bytes)
{
    // Garbage is refused as soon as its first bytes are in, not after a stall.
    const int magicBytes = qMin(m_buffer.size(), int(sizeof LocalFrame::kMagic));
    if (std::memcmp(m_buffer.constData(), LocalFrame::kMagic, size_t(magicBytes)) != 0)
        return Result::NotAFrame;
    if (m_buffer.size() < LocalFrame::kHeaderSize)
        return Result::NeedMore;

    const quint32 size = announcedSize();
    // Tested before the cast to int and before waiting for the text, so an excessive size is
    // refused from the header alone.
    if (size > LocalFrame::kMaxMessageBytes)
        return Result::Oversized;
    const int frameSize = LocalFrame::kHeaderSize + int(size);
    if (m_buffer.size() < frameSize)
        return Result::NeedMore;

    // IgnoreHeader keeps a leading byte-order mark as part of the message.
    QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull | QTextCodec::IgnoreHeader);
    const QString text = QTextCodec::codecForMib(106)->toUnicode(
        m_buffer.constData() + LocalFrame::kHeaderSize, int(size), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0)
        return Result::BadText;

    // Bytes behind this frame stay for the next call: of 20 buffered, a 5-byte message takes 13.
    m_buffer.remove(0, frameSize);
    *message = text;
    if (bytes)
        *bytes = size;
    return Result::Message;
}
