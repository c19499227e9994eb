#include "LoaderThread.h"

#include <algorithm>
#include <system_error>

#include <juce_audio_basics/juce_audio_basics.h>

LoaderThread& LoaderThread::instance()
{
    static LoaderThread state;
    return state;
}

LoaderThread::~LoaderThread()
{
    // An engine still alive at exit: its thread must not outlive the state it reads.
    std::lock_guard registration (registrationLock);
    stopThread();
}

void LoaderThread::registerClient (HLXThreadClient* client)
{
    std::lock_guard registration (registrationLock);
    {
        std::lock_guard list (listLock);
        clients.push_back ({ client, nextSerial++ });
    }
    ++instanceCount;
    if (! thread.joinable())
        startThread();
}

void LoaderThread::unregisterClient (HLXThreadClient* client)
{
    std::lock_guard registration (registrationLock);
    {
        std::unique_lock list (listLock);
        const auto found = std::find_if (clients.begin(), clients.end(),
                                         [client] (const Entry& e) { return e.client == client; });
        if (found != clients.end())
            clients.erase (found);
        callEnded.wait (list, [this, client] { return clientBeingCalled != client; });
    }
    if (--instanceCount <= 0)
    {
        instanceCount = 0;
        stopThread();
    }
}

int32_t LoaderThread::getInstanceCount() const
{
    std::lock_guard registration (registrationLock);
    return instanceCount;
}

int32_t LoaderThread::getRunningThreadCount() const
{
    return runningThreads.load();
}

void LoaderThread::startThread()
{
    stopFlag.store (false);
    semaphore.reset();
    try
    {
        thread = std::thread ([this] { run(); });
    }
    catch (const std::system_error&)
    {
        // No thread now; the next registration tries again.
    }
}

void LoaderThread::stopThread()
{
    if (! thread.joinable())
        return;
    stopFlag.store (true);
    semaphore.release();
    thread.join();
}

void LoaderThread::run()
{
    ++runningThreads;
    // Refills compute envelopes and fades that may decay toward zero.
    juce::FloatVectorOperations::disableDenormalisedNumberSupport();

    while (! stopFlag.load())
    {
        semaphore.acquire();
        if (stopFlag.load())
            break;
        runPass();
    }
    --runningThreads;
}

void LoaderThread::runPass()
{
    // The list lock only picks the next client by serial, so a client that leaves or joins
    // mid-pass never makes the walk skip or repeat another one.
    uint64_t lastSerial = 0;
    for (;;)
    {
        HLXThreadClient* next = nullptr;
        {
            std::lock_guard list (listLock);
            for (const auto& entry : clients)
                if (entry.serial > lastSerial)
                {
                    next = entry.client;
                    lastSerial = entry.serial;
                    break;
                }
            clientBeingCalled = next;
        }
        if (next == nullptr)
            return;

        next->threadWork();

        {
            std::lock_guard list (listLock);
            clientBeingCalled = nullptr;
        }
        callEnded.notify_all();
    }
}
