#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include <juce_core/juce_core.h>

// A call that a pool job makes on the message thread and waits for, which can be given up.
// juce::MessageManager::callFunctionOnMessageThread never gives up, so a job waiting in it
// could hold the processor's destructor (or a message thread that waits for the job) forever.
//
// The body runs on the message thread and answers through its Completion, at once or later
// (from a chooser's callback). The waiting job gives up when `giveUp` says so; a body that
// has not started then never starts, a body that is running is waited for (so whatever it
// uses still exists), and a later answer is dropped. Each call owns its answer.
class CMessageThreadCall
{
public:
    class Completion
    {
    public:
        // Any thread: the first answer counts.
        void complete (const juce::String& answer) const;

    private:
        friend class CMessageThreadCall;
        struct State;
        explicit Completion (std::shared_ptr<State> callState) : state (std::move (callState)) {}
        std::shared_ptr<State> state;
    };

    using Body = std::function<void (const Completion&)>;

    // Pool thread. The answer, or an empty text when the call was given up or no message
    // thread takes posts. `giveUp` is asked every 10 ms while the call is not answered.
    static juce::String run (Body body, const std::function<bool()>& giveUp);
};
