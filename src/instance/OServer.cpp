#include "OServer.h"
