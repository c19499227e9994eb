#include "MStreamService.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "FieldAccess.h"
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
            if (candidate.voice->serveRefill())
                notifyServed();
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

void MStreamService::notifyServed()
{
    // Taken once so a render that has just found the buffer missing is already waiting.
    {
        const std::lock_guard lock (servedMutex);
    }
    served.notify_all();
}

//==============================================================================
// Offline renders

MStreamService::OfflineBlock::OfflineBlock (MStreamService& owner,
                                            std::chrono::steady_clock::time_point deadline) noexcept
    : service (owner)
{
    service.offlineDeadline = deadline;
    service.setOfflineWaiters (&service);
}

MStreamService::OfflineBlock::~OfflineBlock()
{
    service.setOfflineWaiters (nullptr);
}

void MStreamService::setOfflineWaiters (MStreamService* waiter) noexcept
{
    // Voices a block starts are in the pool already; the pool is not rebuilt while it renders.
    for (const auto& voice : engine.voices)
        if (MDSVoice* streaming = voice->asStreamingVoice(); streaming != nullptr)
            streaming->setOfflineWaiter (waiter);
}

namespace
{
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kController = 0xB0;

double ratioOfSemitones (double semitones) noexcept
{
    return std::exp2 (semitones / 12.0);
}
} // namespace

MStreamService::BlockOutlook MStreamService::outlookOfNextBlock (int32_t frames) const
{
    BlockOutlook outlook;
    outlook.frames = std::max (frames, 0);
    double widestBendRange = std::abs (double (engine.bendRange));
    const bool legato = loadField (engine.settings.playMode) != 0;
    engine.midiQueue.visitQueued (
        [&] (const MMidiEvent& event)
        {
            const auto kind = uint8_t (event.status & 0xF0);
            if (kind == kNoteOn && event.data2 != 0)
                outlook.legatoNotes = outlook.legatoNotes || legato;
            else if (kind == kController && event.data1 == 6)
                widestBendRange = std::max (widestBendRange, double (event.data2));
        });

    // The pitch ratio at frame t (1 .. count) is at most min (p0 + 0.01 t, cap).
    const double count = outlook.frames;
    const double p0 = engine.pitchRatio;
    const double cap =
        std::max ({p0, double (loadField (engine.pitchRatioTarget)), ratioOfSemitones (widestBendRange)});
    const double ramp = std::clamp (std::ceil ((cap - p0) / 0.01), 0.0, count);
    outlook.pitchSum = ramp * p0 + 0.01 * ramp * (ramp + 1.0) / 2.0 + (count - ramp) * cap;

    // Every shape peaks at 1; the block may adopt another shape with its settings.
    float peak = 1.0f;
    for (const float value : engine.lfo.table)
        peak = std::max (peak, std::abs (value));
    // Events, the editor and the host may set the depth within 0 .. 1 while the block plays.
    const double depth = std::max (std::abs (double (loadField (engine.settings.lfoDepth))), 1.0);
    outlook.lfoFactor = ratioOfSemitones (double (peak) * depth);
    return outlook;
}

int64_t MStreamService::reachableFrames (const MVoice& voice, const BlockOutlook& outlook) noexcept
{
    const double count = outlook.frames;
    const double most = MVoice::kMaxRate * count + 2.0;

    // A glide moves from its ratio to its target; a legato note may set a target up to note 127.
    double glide = std::max (double (voice.glideRatio), double (voice.glideTarget));
    if (outlook.legatoNotes)
        glide = std::max (glide, ratioOfSemitones (127.0 - double (voice.glideBaseNote)));

    // Frames keep the rate they began with until the first pitch update of the block.
    const double reach = voice.rate * count + voice.baseRate * glide * outlook.lfoFactor * outlook.pitchSum;
    if (!std::isfinite (reach) || reach >= most)
        return int64_t (most);
    // Single-precision rates and the carried fraction: a little more, and one frame.
    return int64_t (std::ceil (reach * 1.0001)) + 2;
}

bool MStreamService::blockBuffersReady (const BlockOutlook& outlook) const noexcept
{
    for (const auto& voice : engine.voices)
        if (const MDSVoice* streaming = voice->asStreamingVoice();
            streaming != nullptr && voice->isPlaying() &&
            !streaming->ringReadyFor (reachableFrames (*voice, outlook)))
            return false;
    return true;
}

bool MStreamService::waitForBlockBuffers (int32_t frames, std::chrono::steady_clock::time_point deadline)
{
    if (engine.suspended.load() || frames < 1)
        return true;
    const BlockOutlook outlook = outlookOfNextBlock (frames);
    if (blockBuffersReady (outlook))
        return true;

    return waitUntilServed ([this, &outlook] { return blockBuffersReady (outlook); }, deadline);
}
