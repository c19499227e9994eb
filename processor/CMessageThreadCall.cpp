/*
 * Posts a body to the message thread and blocks the calling thread until the body answers through
 * its Completion or `giveUp` returns true. The posted lambda, the waiter and every Completion
 * share one State through a shared_ptr, so the State outlives whichever side finishes first. Its
 * flags record whether the body is running, has answered or was abandoned, and all of them are
 * read and written under State's lock.
 */
#include "CMessageThreadCall.h"

#include <chrono>

#include <juce_events/juce_events.h>

struct CMessageThreadCall::Completion::State
{
    std::mutex lock;
    std::condition_variable changed;
    bool running = false;
    bool answered = false;
    bool abandoned = false;
    juce::String answer;
};

void CMessageThreadCall::Completion::complete (const juce::String& answer) const
{
    const std::lock_guard<std::mutex> hold (state->lock);
    // An answer after the first one, or after the waiter has abandoned the call, is ignored.
    if (state->answered || state->abandoned)
        return;
    state->answer = answer;
    state->answered = true;
    state->changed.notify_all();
}

juce::String CMessageThreadCall::run (Body body, const std::function<bool()>& giveUp)
{
    auto state = std::make_shared<Completion::State>();

    const bool posted = juce::MessageManager::callAsync (
        [state, body = std::move (body)]
        {
            {
                const std::lock_guard<std::mutex> hold (state->lock);
                // A post that runs after the waiter gave up does nothing, so the body never
                // starts.
                if (state->abandoned)
                    return;
                state->running = true;
            }
            body (Completion (state));
            const std::lock_guard<std::mutex> hold (state->lock);
            state->running = false;
            state->changed.notify_all();
        });
    if (!posted)
        return {};

    std::unique_lock<std::mutex> hold (state->lock);
    for (;;)
    {
        // The waiter also waits for `running` to clear, so the body has returned before the answer
        // is handed back, even when it answered midway.
        if (state->answered && !state->running)
            return state->answer;
        // giveUp is asked only while no body runs, so a running body is always waited for.
        if (!state->running && giveUp())
        {
            state->abandoned = true;
            return {};
        }
        // The timeout wakes the loop without a notification so that giveUp is asked again.
        state->changed.wait_for (hold, std::chrono::milliseconds (10));
    }
}
