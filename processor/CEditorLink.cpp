/*
 * Sets and clears the editor pointer under the lock that call holds, so detach waits for any call
 * already running.
 */
#include "CEditorLink.h"

void CEditorLink::attach (CEditorCalls& newEditor)
{
    const std::lock_guard<std::recursive_mutex> hold (lock);
    editor = &newEditor;
    attached.store (true, std::memory_order_release);
}

void CEditorLink::detach()
{
    const std::lock_guard<std::recursive_mutex> hold (lock);
    editor = nullptr;
    attached.store (false, std::memory_order_release);
}
