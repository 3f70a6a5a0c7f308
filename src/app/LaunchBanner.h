#pragma once

#include "LaunchRole.h"

#include <QString>

// The first line of each process's own: who it is, so that the lines of
// launches that share one log can be told apart.
void logLaunchBanner(LaunchRole role);

// The last line of each process's own, with its exit code; `restarting`
// when a fresh launcher is started next.
void logLaunchEnd(int exitCode, bool restarting);

// The banner's text, without the tag.
QString launchBannerText(LaunchRole role);
