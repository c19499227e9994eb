#include "MStreamService.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "LoaderThread.h"
#include "MDSVoice.h"
#include "MInstrument.h"

void MStreamService::threadWork()
{
    std::unique_lock structure (engine.structureLock, std::try_to_lock);
    if (!structure.owns_lock())
    {
        // A load (or a test) holds the engine. Wake the loader again shortly; other engines
        // are served in the passes meanwhile.
        std::this_thread::sleep_for (std::chrono::microseconds (500));
        signalLoaderThread();
        return;
    }
    if (engine.suspended.load())
        return;

    const auto& voices = engine.voices;
    int64_t budget = int64_t (voices.size()) * kRefillsPerVoicePerPass + 16;
    for (;;)
    {
        candidates.clear();
        for (const auto& voice : voices)
            if (MDSVoice* streaming = voice->asStreamingVoice();
                streaming != nullptr && streaming->hasRefillWork())
                candidates.push_back ({streaming, streaming->refillDeadline()});
        if (candidates.empty())
            return;

        std::sort (candidates.begin(), candidates.end(),
                   [] (const Candidate& a, const Candidate& b) { return a.deadline < b.deadline; });
        for (const Candidate& candidate : candidates)
        {
            // An engine being destroyed waits for this pass: end it early.
            if (engine.suspended.load (std::memory_order_relaxed))
                return;
            candidate.voice->serveRefill();
            if (--budget <= 0)
            {
                // Voices asking faster than disks deliver: let the other engines in first.
                signalLoaderThread();
                return;
            }
        }
    }
}

uint64_t MStreamService::getUnderrunCount() const noexcept
{
    uint64_t count = 0;
    for (const auto& voice : engine.voices)
        if (const MDSVoice* streaming = voice->asStreamingVoice(); streaming != nullptr)
            count += streaming->getUnderrunCount();
    return count;
}

bool MStreamService::isRefillOutstanding() const noexcept
{
    for (const auto& voice : engine.voices)
        if (const MDSVoice* streaming = voice->asStreamingVoice();
            streaming != nullptr && streaming->isRefillOutstanding())
            return true;
    return false;
}
