#pragma once

#include <QLoggingCategory>

// "orvane.plugins": how long each plugin took to load, init and start, and
// why a library was turned down. Debug lines are off unless switched on,
// e.g. QT_LOGGING_RULES="orvane.plugins.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcPlugins)
