#pragma once

#include <chrono>
#include <functional>

#include <juce_core/juce_core.h>

#include "MessagePump.h"

// The GUI of a test process: JUCE initialised for windows with the test's main thread as the
// message thread (modal loops are off, so tests pump the queue themselves). The editor tests
// need an X display (DISPLAY; tools/test.sh runs them under Xvfb). Test code only.

// Call first in every GUI test (idempotent); the process shuts JUCE down after the last test.
void ensureGui();

// pumpMessages, pumpUntil: MessagePump.h.

// The titles of the alert windows on screen, and their dismissal.
juce::StringArray alertTitles();
void dismissAlerts();
