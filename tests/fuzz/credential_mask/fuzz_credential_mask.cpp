// Credential masking of any text, and the check for a bare secret option.
#include "FuzzSupport.h"

#include "olauncher/CredentialMask.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(fuzzBytes(data, size));
    maskCredentials(text);
    takesSecretValue(text);
    return 0;
}
