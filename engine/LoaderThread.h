#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "HLXThreadClient.h"
#include "LoaderSemaphore.h"

// The one background thread of the process that serves every engine: it sleeps on a
// semaphore and, for each release, calls threadWork of every registered client once.
// The first registration starts it; the last unregistration stops and joins it.
class LoaderThread
{
public:
    // The process-wide instance. It outlives every engine (a function-local static) and
    // stops a thread still running at exit.
    static LoaderThread& instance();

    ~LoaderThread();

    // Construction of an engine: appends the client and, for the first one, starts the
    // thread. A thread that fails to start is retried by the next registration.
    void registerClient (HLXThreadClient* client);

    // Destruction of an engine: removes the client and returns only once no call of its
    // threadWork is running, so the caller may free it. The last one stops the thread.
    void unregisterClient (HLXThreadClient* client);

    // Any thread, also the audio thread: asks for one more pass over the clients.
    void signal() noexcept { semaphore.release(); }

    int32_t getInstanceCount() const;
    int32_t getRunningThreadCount() const;

private:
    LoaderThread() = default;

    struct Entry
    {
        HLXThreadClient* client;
        uint64_t serial; // registration order; a pass walks clients by rising serial
    };

    void run();
    void runPass();
    void startThread();
    void stopThread();

    // Held across each whole registration or unregistration, the start or join included, so
    // a last engine going while a first one comes can never interleave a stop and a start.
    mutable std::mutex registrationLock;
    int32_t instanceCount = 0;
    std::thread thread;

    // Guards the client list and the client being called; never held while a client works.
    mutable std::mutex listLock;
    std::condition_variable callEnded;
    std::vector<Entry> clients;
    uint64_t nextSerial = 1;
    HLXThreadClient* clientBeingCalled = nullptr;

    LoaderSemaphore semaphore;
    std::atomic<bool> stopFlag { false };
    std::atomic<int32_t> runningThreads { 0 };
};

// The engine's names for the registration steps.
inline void registerThreadClient (HLXThreadClient* client) { LoaderThread::instance().registerClient (client); }
inline void unregisterThreadClient (HLXThreadClient* client) { LoaderThread::instance().unregisterClient (client); }
inline void signalLoaderThread() noexcept { LoaderThread::instance().signal(); }
