#pragma once

#include <QLoggingCategory>

// "orvane.plugins": a warning naming the file and the reason for every
// library turned down, one info line per registered plugin with what its
// metadata says, and, at debug level, how long each plugin took to load,
// init and start. Debug lines are off unless switched on, e.g.
// QT_LOGGING_RULES="orvane.plugins.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcPlugins)
