#include "DecodedArguments.h"
