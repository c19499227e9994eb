/*
 * Runs this process's JUCE message queue on the calling thread. pumpUntil dispatches one message
 * at a time until a condition holds or a deadline passes. pumpMessages pumps for a fixed time, and
 * dispatchPendingMessages empties the queue without waiting.
 */
#include "MessagePump.h"

#include <thread>

#include <juce_events/juce_events.h>

namespace juce
{
// In juce_events (the Linux message queue), as JUCE's own plug-in wrapper declares it.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

void pumpMessages (std::chrono::milliseconds duration)
{
    // The condition never holds, so this pumps for the whole duration and drops pumpUntil's false
    // result.
    pumpUntil ([] { return false; }, duration);
}

bool pumpUntil (const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // With true the call returns at once when nothing is queued; the 1 ms sleep then keeps the
        // loop from spinning.
        if (!juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}

void dispatchPendingMessages()
{
    // Stops after 100,000 messages, so a queue that keeps refilling cannot hold the caller
    // forever.
    for (int i = 0; i < 100'000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}
