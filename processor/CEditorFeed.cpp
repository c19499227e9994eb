/*
 * Carries MIDI records from the audio thread to the editor through a JUCE AbstractFifo over a
 * fixed array, and the load progress as a value plus a flag.
 */
#include "CEditorFeed.h"

#include <algorithm>

bool CEditorFeed::pushMidi (const uint8_t* bytes, int size, int samplePosition) noexcept
{
    if (bytes == nullptr || size < 1 || size > 3)
        return false;
    const auto scope = midiFifo.write (1);
    if (scope.blockSize1 < 1)
    {
        midiDropped.fetch_add (1, std::memory_order_relaxed);
        return false;
    }
    auto& record = midiRecords[static_cast<size_t> (scope.startIndex1)];
    // Zeroed first, so a shorter message keeps no bytes from the record's earlier use.
    record.bytes = {};
    std::copy (bytes, bytes + size, record.bytes.begin());
    record.size = static_cast<uint8_t> (size);
    record.samplePosition = samplePosition;
    return true;
}

void CEditorFeed::discardMidi() noexcept
{
    midiFifo.read (midiFifo.getNumReady());
}

void CEditorFeed::setLoadProgress (float fraction) noexcept
{
    progress.store (fraction, std::memory_order_relaxed);
    progressReported.store (true, std::memory_order_release);
}

std::optional<float> CEditorFeed::takeLoadProgress() noexcept
{
    // Clearing the flag while testing it reports each fraction once; the flag's release store
    // makes the progress stored before it visible here.
    if (!progressReported.exchange (false, std::memory_order_acq_rel))
        return std::nullopt;
    return progress.load (std::memory_order_relaxed);
}
