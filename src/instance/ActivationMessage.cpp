/*
 * Packs an activation token into a prefixed text message and unpacks it, with the same check both
 * ways.
 */
#include "ActivationMessage.h"

#include <algorithm>

namespace {
// Two literals, because "\x01a" would be read as one longer hex escape.
const QString Prefix = QStringLiteral("\x01" "activation-token=");
}

bool ActivationMessage::isUsableToken(const QByteArray &token)
{
    return !token.isEmpty() && token.size() <= kMaxTokenBytes &&
           std::all_of(token.begin(), token.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
}

QString ActivationMessage::encode(const QByteArray &token)
{
    return isUsableToken(token) ? Prefix + QString::fromLatin1(token) : QString();
}

bool ActivationMessage::decode(const QString &message, QByteArray *token)
{
    if (!message.startsWith(Prefix))
        return false;
    // toLatin1() can turn a foreign character into a printable "?", so the text is converted back
    // and compared.
    const QString text = message.mid(Prefix.size());
    // Anything else that looks like one is no token: it goes nowhere.
    const QByteArray bytes = text.toLatin1();
    *token = QString::fromLatin1(bytes) == text && isUsableToken(bytes) ? bytes : QByteArray();
    // Still true with an unusable token, which comes out empty: the message is not an argument.
    return true;
}
