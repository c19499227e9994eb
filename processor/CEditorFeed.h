#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include <juce_core/juce_core.h>

// What other threads hand to an open editor without waiting for it, posting to the message
// queue or allocating: the incoming MIDI the panel shows, refresh requests and the load's
// progress. The editor's timer reads all of it on the message thread. The processor owns the
// feed, so a thread that writes never needs an editor to exist.
//
//   MIDI to show   audio thread -> editor: a single-producer single-consumer ring of
//                  kMidiCapacity - 1 small records; a record that finds it full is dropped and
//                  counted, the audio is never held up
//   refresh        any thread -> editor: a flag
//   load progress  pool thread -> editor: the latest fraction and a flag
class CEditorFeed
{
public:
    static constexpr int kMidiCapacity = 1024;

    // One message of one to three bytes and its sample position in the block.
    struct MidiRecord
    {
        std::array<uint8_t, 3> bytes{};
        uint8_t size = 0;
        int32_t samplePosition = 0;
    };

    // Message thread, by the editor: whether a panel shows incoming MIDI now. Audio thread:
    // whether to push it.
    void setShowing (bool shows) noexcept { showing.store (shows, std::memory_order_release); }
    bool isShowing() const noexcept { return showing.load (std::memory_order_acquire); }

    // Audio thread (one producer at a time; the host's callback lock orders them). False when
    // the message does not fit a record or the ring is full: it is dropped, and counted when
    // the ring was full.
    bool pushMidi (const uint8_t* bytes, int size, int samplePosition) noexcept;

    // The editor's side (one consumer at a time, on the message thread): calls
    // show (const MidiRecord&) for each waiting record, oldest first, and frees them.
    template <typename Show>
    void drainMidi (Show&& show)
    {
        const auto scope = midiFifo.read (midiFifo.getNumReady());
        for (int i = 0; i < scope.blockSize1; ++i)
            show (midiRecords[static_cast<size_t> (scope.startIndex1 + i)]);
        for (int i = 0; i < scope.blockSize2; ++i)
            show (midiRecords[static_cast<size_t> (scope.startIndex2 + i)]);
    }
    // The editor's side: frees every waiting record unseen.
    void discardMidi() noexcept;

    // Any thread: records waiting for the editor, and records dropped so far because the ring
    // was full.
    int getNumMidiWaiting() const noexcept { return midiFifo.getNumReady(); }
    uint64_t getNumMidiDropped() const noexcept { return midiDropped.load (std::memory_order_relaxed); }

    // Any thread: the editor refreshes its controls at its next tick.
    void requestRefresh() noexcept { refreshRequested.store (true, std::memory_order_release); }
    // The editor's side: whether a refresh was requested since the last call.
    bool takeRefreshRequest() noexcept
    {
        return refreshRequested.exchange (false, std::memory_order_acq_rel);
    }

    // Pool thread: the fraction of the load read so far, 0 .. 1.
    void setLoadProgress (float fraction) noexcept;
    // The editor's side: the latest fraction reported since the last call, if any.
    std::optional<float> takeLoadProgress() noexcept;

private:
    std::atomic<bool> showing{false};

    juce::AbstractFifo midiFifo{kMidiCapacity};
    std::array<MidiRecord, kMidiCapacity> midiRecords{};
    std::atomic<uint64_t> midiDropped{0};

    std::atomic<bool> refreshRequested{false};

    std::atomic<float> progress{0.0f};
    std::atomic<bool> progressReported{false};
};
