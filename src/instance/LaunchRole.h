#pragma once

// What a launch is, as the instance lock decides it.
enum class LaunchRole {
    // The lock is ours: this launch runs the launcher.
    Primary,
    // Another launcher holds the lock: this launch hands its command line over.
    Second,
    // A launch that looked at the lock, expected to hand over and so runs
    // without a display, finds the lock free after all: it starts the first
    // launcher afresh on the user's own platform.
    StartingAfresh,
    // The lock can neither be taken nor found held: nobody can tell whether a
    // launcher already runs, so this launch must not run as one.
    LockUnusable,
};
