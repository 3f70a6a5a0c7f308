#pragma once

#include <functional>

// Runs `work` on a thread of its own and waits at most `timeoutMs` for it:
// for calls that can block for ever on a peer that never answers (an X
// server that accepts and is mute). True when it finished in time;
// otherwise its thread is left to finish, or to end with the process, so
// `work` must own (capture by value) everything it touches.
bool finishesWithin(int timeoutMs, std::function<void()> work);
