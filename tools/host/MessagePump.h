#pragma once

#include <chrono>
#include <functional>

// This process's message loop run by hand, as the host tools and the GUI tests run it: modal
// loops are off, and a hosted plug-in's editor runs on the host's loop once its window is open.
// The message thread only.

// Dispatches messages for `duration`.
void pumpMessages (std::chrono::milliseconds duration);

// Dispatches messages until `condition` holds; false after `timeout`.
bool pumpUntil (const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds (10));

// Dispatches every message already waiting, and those they post, up to a bound: a loop that
// keeps posting to itself must not hold the caller for ever.
void dispatchPendingMessages();
