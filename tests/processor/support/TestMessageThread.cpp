#include "TestMessageThread.h"

#include <juce_events/juce_events.h>

namespace juce
{
// In juce_events (the Linux message queue), as JUCE's own plug-in wrapper declares it.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

TestMessageThread::TestMessageThread()
{
    thread = std::thread (
        [this]
        {
            juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
            started = true;
            while (!quit)
                if (!juce::dispatchNextMessageOnSystemQueue (true))
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
        });
    while (!started)
        std::this_thread::yield();
}

TestMessageThread::~TestMessageThread()
{
    quit = true;
    thread.join();
    juce::MessageManager::deleteInstance();
}
