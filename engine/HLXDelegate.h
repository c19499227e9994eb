#pragma once

// The engine's callbacks into its owner (the processor). Each call comes on the thread
// that runs the calling engine operation, as noted per operation.
class HLXDelegate
{
public:
    virtual ~HLXDelegate() = default;

    // Load job's thread, once per zone: true lets the load go on.
    virtual bool loadProgress (float fraction, const char* groupName, const char* samplePath) = 0;
    // Never called by the engine.
    virtual bool query() = 0;
    // Whatever thread changed the active groups (audio, message, load job).
    virtual void activeGroupsChanged() = 0;
    // Load job's thread: writes a NUL-terminated UTF-8 path of at most 511 bytes into the
    // zero-filled 512-byte answer; an empty answer means none.
    virtual void locateSampleFile (const char* missingPath, char* answer) = 0;
    // Whatever thread applied the settings.
    virtual void settingsChanged() = 0;
    // Never called by the engine.
    virtual void notify() = 0;
};
