#include "MaskedMessage.h"

#include "olauncher/CredentialMask.h"
#include "olauncher/Log.h"

QString maskedMessage(const QString &message)
{
    if (message.size() <= Log::MaxMessageLength)
        return maskCredentials(message);
    // Cut before masking, so no line costs more than the bound; a secret
    // whose value runs past the cut is masked to the end.
    return maskCredentials(message.left(Log::MaxMessageLength)) +
           QStringLiteral(" [log: %1 characters cut]").arg(message.size() - Log::MaxMessageLength);
}
