#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// The engine's thin layer over the operating system. Everything here may be called from
// any thread unless a line says otherwise.

// Opens a regular file for binary reading, the path taken as UTF-8 bytes as it is.
// An empty path, a directory, a FIFO or a device gives null at once (never blocks).
// Offsets are 64-bit (use fseeko / ftello).
std::FILE* openFileUtf8 (const std::string& utf8Path);

// Raises the soft limit of open descriptors to at least 2048, within the hard limit;
// never lowers it. Streaming reopens sample files for every refill.
void setMaxOpenFiles();

// Sleeps 100 ms.
void engineSleep();

// Milliseconds of a monotonic clock, as a double (no 32-bit wrap).
double engineMilliseconds();

// Replaces the clock behind engineMilliseconds (tests); null restores the monotonic clock.
using EngineClock = double (*)();
void setEngineClock (EngineClock clock);

// Seconds of calendar time.
int64_t engineTime();

// Path of the shared object or executable that holds this code (dladdr).
std::string getModulePath();

// The nearest enclosing "*.vst3" folder of a module path, or empty when there is none:
// ".../X.vst3/Contents/x86_64-linux/X.so" gives ".../X.vst3".
std::string findEnclosingBundle (const std::string& modulePath);
