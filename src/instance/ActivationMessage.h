#pragma once

#include <QByteArray>
#include <QString>

// A second launch's activation token (what the desktop handed it to let the
// launcher's window come forward) travels to the running launcher as one
// message of the hand-over, ahead of its arguments, in the same frames as
// they do. The text begins with a control character no link or option
// begins with; the token is printable ASCII and bounded.
namespace ActivationMessage {
constexpr int kMaxTokenBytes = 512;

// Whether a token can travel: 1 to kMaxTokenBytes printable ASCII bytes.
bool isUsableToken(const QByteArray &token);
// The message carrying `token`; empty when the token is not usable.
QString encode(const QByteArray &token);
// True when `message` is one, with its token in `token`.
bool decode(const QString &message, QByteArray *token);
} // namespace ActivationMessage
