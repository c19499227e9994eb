#pragma once

#include <atomic>
#include <thread>

class CHLV;
class MInstrument;

// Holds an engine's structure lock on a thread of its own, as a long load would, until
// released; a load requested meanwhile waits inside its file read. Test code only.
class StructureHolder
{
public:
    explicit StructureHolder (MInstrument& engine);
    ~StructureHolder();

    StructureHolder (const StructureHolder&) = delete;
    StructureHolder& operator= (const StructureHolder&) = delete;

    void release();

private:
    std::atomic<bool> held{false}, released{false};
    std::thread thread;
};

// Waits until a load job has suspended processing and entered its file read.
bool waitForFileRead (CHLV& processor);
