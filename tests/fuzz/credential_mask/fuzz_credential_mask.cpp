// Credential masking of any text, and of a secret hidden in any text: the
// input is both the text masked as it is and the filler around a marker
// put in one of the shapes a secret comes in. The marker must never show,
// and masking a text 64 times as long must not cost much more than 64 times
// as much.
#include "FuzzSupport.h"

#include "olauncher/CredentialMask.h"

#include <QElapsedTimer>
#include <QUrl>

#include <cstdio>
#include <cstdlib>

namespace {

const QString marker = QStringLiteral("ZqSECRETMARKqZ");

// The input, with nothing in it that could read as the secret's end: no
// line end, '=', ':' or quote, no " ; ", and no '&', ';', ',', '#' or blank
// that a name could follow.
QString filler(const QString &text)
{
    QString clean;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u < 0x20 || u == '=' || u == ':' || u == '"' || u == '\'' || u == '\\' || u == ';' ||
            u == '&' || u == ',' || u == '#' || u == ' ' || u == '\t')
            clean += QLatin1Char('x');
        else
            clean += c;
    }
    return clean;
}

QString encoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// The marker in the filler, in the shape `choice` picks.
QString secretText(const QString &text, unsigned choice)
{
    const int middle = text.size() / 2;
    const QString secret = filler(text.left(middle)) + marker + filler(text.mid(middle));
    switch (choice % 10) {
    case 0:
        return QStringLiteral("orvane://x?game=1&password=") + secret + QStringLiteral("&x=1");
    case 1:
        return QStringLiteral("orvane://x?token=") + encoded(secret);
    case 2:
        return QStringLiteral("{\"client_secret\":\"") + secret + QStringLiteral("\"}");
    case 3:
        return QStringLiteral("orvane://o?url=") +
               encoded(QStringLiteral("https://a/cb?code=") + encoded(secret));
    case 4:
        return QStringLiteral("https://") + encoded(secret) + QStringLiteral("@host/");
    case 5:
        return QStringLiteral("orvane ; --password ; ") + secret + QStringLiteral(" ; x ; ");
    case 6:
        return QStringLiteral("Authorization: Bearer ") + secret;
    case 7:
        return QStringLiteral("x://a?payload=") +
               encoded(QStringLiteral("{\"token\":\"") + secret + QStringLiteral("\"}"));
    case 8:
        return QStringLiteral("Cookie: sessionid=") + secret;
    default:
        return QStringLiteral("--api-key=") + secret;
    }
}

void checkNoMarker(const QString &text)
{
    const QString shown = maskCredentials(text);
    if (shown.contains(marker)) {
        std::fprintf(stderr, "secret shown:\n%s\n->\n%s\n", qPrintable(text), qPrintable(shown));
        std::abort();
    }
}

qint64 maskingNs(const QString &text)
{
    QElapsedTimer timer;
    timer.start();
    maskCredentials(text);
    return timer.nsecsElapsed();
}

// Linear: per character, a 64 KiB text costs about what a 1 KiB one of the
// same kind does. The margin is wide (a loaded machine, a sanitizer);
// quadratic masking misses it by far.
void checkLinear(const QString &text)
{
    if (text.isEmpty())
        return;
    QString small = text;
    while (small.size() < 1024)
        small += text;
    QString large;
    large.reserve(64 * small.size());
    for (int i = 0; i < 64; ++i)
        large += small;
    // The fastest of a few runs: a busy machine preempts some.
    qint64 smallNs = maskingNs(small);
    qint64 largeNs = maskingNs(large);
    for (int i = 0; i < 3; ++i) {
        smallNs = qMin(smallNs, maskingNs(small));
        largeNs = qMin(largeNs, maskingNs(large));
    }
    if (largeNs > 64 * 16 * smallNs + 50 * 1000 * 1000) {
        std::fprintf(stderr, "masking not linear: %lld ns for %d characters, %lld ns for %d\n",
                     static_cast<long long>(smallNs), small.size(),
                     static_cast<long long>(largeNs), large.size());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(fuzzBytes(data, size));
    maskCredentials(text);
    takesSecretValue(text);
    const unsigned choice = size > 0 ? data[0] : 0;
    const QString secret = secretText(text, choice);
    checkNoMarker(secret);
    checkNoMarker(QStringLiteral("\"") + secret + QStringLiteral("\""));
    // Only some inputs: timing is slow next to masking one text.
    if (choice % 16 == 0)
        checkLinear(text);
    return 0;
}
