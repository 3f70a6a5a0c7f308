#pragma once

// Version of the plugin SDK: the interfaces, records and constants in this
// folder. The major number changes only when a change breaks plugins built
// before it; the minor number when something is added. It is not the
// launcher's own version.
//
// A plugin states the SDK it was built against as "sdkVersion" in its
// metadata JSON (see docs/writing-plugins.md); the host warns when the major
// numbers differ.
#define ORVANE_SDK_VERSION_MAJOR 1
#define ORVANE_SDK_VERSION_MINOR 0
#define ORVANE_SDK_VERSION "1.0"
