#pragma once

// An object served by the process-wide loader thread (see LoaderThread.h).
class HLXThreadClient
{
public:
    // Loader thread only: the client's background work, run once per pass, that is once
    // for every release of the loader semaphore. Must not register or unregister clients.
    virtual void threadWork() = 0;

protected:
    ~HLXThreadClient() = default;
};
