/*
 * Defines the lcPlugins category, whose threshold starts at info level.
 */
#include "PluginLogging.h"

Q_LOGGING_CATEGORY(lcPlugins, "orvane.plugins", QtInfoMsg)
