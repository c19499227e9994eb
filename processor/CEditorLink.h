#pragma once

#include <atomic>
#include <mutex>

#include "CEditorCalls.h"

// The only way from the processor to its editor. The editor attaches itself when it is built
// and detaches first thing in its destructor; from then on no call reaches it, and detach
// waits for a call in progress on another thread. Until an editor exists every call finds
// nothing and does nothing.
class CEditorLink
{
public:
    // Message thread, by the editor.
    void attach (CEditorCalls& editor);
    void detach();

    // Any thread: whether an editor is attached right now.
    bool hasEditor() const noexcept { return attached.load (std::memory_order_acquire); }

    // Any thread but the audio thread (it may wait for a call in progress on another thread):
    // runs `call` with the editor, if one is attached, and says whether it did. Calls may nest
    // on one thread.
    template <typename Call>
    bool call (Call&& callWithEditor)
    {
        const std::lock_guard<std::recursive_mutex> hold (lock);
        if (editor == nullptr)
            return false;
        callWithEditor (*editor);
        return true;
    }

private:
    std::recursive_mutex lock;
    CEditorCalls* editor = nullptr;
    std::atomic<bool> attached{false};
};
