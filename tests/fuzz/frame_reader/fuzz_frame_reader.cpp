// The command connection's frame decoder, fed the input as a byte stream in
// chunks: each chunk is one size byte (1 to 64 bytes follow) and the bytes.
// A decoder that refuses the stream is replaced, as the server drops such a
// connection. Every message taken off must survive a round trip through the
// encoder.
#include "FrameReader.h"
#include "FuzzSupport.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    auto reader = std::make_unique<FrameReader>();
    size_t at = 0;
    while (at < size) {
        const size_t chunk = qMin<size_t>(1 + data[at] % 64, size - at - 1);
        reader->append(fuzzBytes(data + at + 1, chunk));
        at += 1 + chunk;

        QString message;
        FrameReader::Result result;
        while ((result = reader->next(&message)) == FrameReader::Result::Message) {
            FrameReader again;
            again.append(LocalFrame::encode(message.toUtf8()));
            QString copy;
            if (again.next(&copy) != FrameReader::Result::Message || copy != message)
                abort();
        }
        if (result != FrameReader::Result::NeedMore)
            reader = std::make_unique<FrameReader>();
    }
    return 0;
}
