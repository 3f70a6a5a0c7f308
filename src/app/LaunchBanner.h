#pragma once

#include <QString>

// StartingAfresh: a launch that expected to hand over, found the lock free and
// starts the first launcher afresh on the user's own platform.
enum class LaunchRole { Primary, Second, StartingAfresh };

// The first line of each process's own: who it is, so that the lines of
// launches that share one log can be told apart.
void logLaunchBanner(LaunchRole role);

// The last line of each process's own, with its exit code; `restarting`
// when a fresh launcher is started next.
void logLaunchEnd(int exitCode, bool restarting);

// The banner's text, without the tag.
QString launchBannerText(LaunchRole role);
