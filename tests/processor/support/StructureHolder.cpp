/*
 * Holds the engine's structure lock on a separate thread until release, which also runs on
 * destruction; the constructor returns only once the lock is held. waitForFileRead polls, under
 * the callback lock as render does, until a load job has suspended processing.
 */
#include "StructureHolder.h"

#include <chrono>
#include <mutex>

#include "CHLV.h"
#include "ProcessorRig.h"

using namespace std::chrono_literals;

StructureHolder::StructureHolder (MInstrument& engine)
{
    thread = std::thread (
        [this, &engine]
        {
            const std::lock_guard structure (engine.structureLock);
            held = true;
            while (!released)
                std::this_thread::sleep_for (1ms);
        });
    // Without this wait, a load requested next could take the lock first.
    while (!held)
        std::this_thread::yield();
}

StructureHolder::~StructureHolder()
{
    release();
}

void StructureHolder::release()
{
    released = true;
    if (thread.joinable())
        thread.join();
}

bool waitForFileRead (CHLV& processor)
{
    const bool suspended = waitUntil (
        [&]
        {
            const juce::ScopedLock callback (processor.getCallbackLock());
            return processor.isSuspended();
        });
    // The job blocks on the structure lock a few instructions after it suspended processing.
    std::this_thread::sleep_for (20ms);
    return suspended;
}
