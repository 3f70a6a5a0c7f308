#include "PluginManager.h"
