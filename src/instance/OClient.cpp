#include "OClient.h"
