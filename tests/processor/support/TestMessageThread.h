#pragma once

#include <atomic>
#include <thread>

// JUCE's message thread for a test, run as the plug-in wrapper runs it on Linux: a thread of
// its own dispatching the message queue until the object goes. Test code only.
class TestMessageThread
{
public:
    TestMessageThread();
    ~TestMessageThread();

    TestMessageThread (const TestMessageThread&) = delete;
    TestMessageThread& operator= (const TestMessageThread&) = delete;

private:
    std::atomic<bool> started{false};
    std::atomic<bool> quit{false};
    std::thread thread;
};
