#include "olauncher/CredentialMask.h"
