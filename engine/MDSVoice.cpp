/*
 * Streams a zone's sample past its preloaded head through two buffers that the loader thread
 * refills while the audio thread plays from them. The audio thread publishes a request word,
 * holding a note generation in the upper 32 bits and the number of blocks wanted in the lower, and
 * signals the loader. The loader fills each block into buffer block & 1 and tags that buffer with
 * the generation and block it holds, so the audio thread reads a buffer only when its tag matches.
 * Block −1 is the head in the zone's preload, and every note start and end takes a new generation,
 * which makes the loader drop what it was serving.
 */
#include "MDSVoice.h"

#include <algorithm>
#include <new>

#include "LoaderThread.h"
#include "MStreamService.h"
#include "MZone.h"

MDSVoice::MDSVoice (int32_t framesPerBuffer, bool sixteenBitSamples)
    : streamBufferFrames (framesPerBuffer), bufferIs16Bit (sixteenBitSamples)
{
    const size_t bytesPerSample = bufferIs16Bit ? 2 : 4;
    for (auto& buffer : streamBuffers)
    {
        // Two channels per frame at 2 or 4 bytes, zeroed by calloc, so a buffer holds silence
        // before its first fill.
        buffer.reset (std::calloc (static_cast<size_t> (framesPerBuffer) * 2, bytesPerSample));
        if (buffer == nullptr)
            throw std::bad_alloc();
    }
    bufferFrames = streamBufferFrames;
    use16Bit = bufferIs16Bit;
}

MDSVoice::MDSVoice (MDSVoice& previous, TakeBuffers) noexcept
    : streamBufferFrames (previous.streamBufferFrames), bufferIs16Bit (previous.bufferIs16Bit)
{
    // The other voice's buffers are moved here and its own become null; frame count and sample
    // kind come along so the buffers still match.
    for (int i = 0; i < 2; ++i)
        streamBuffers[i] = std::move (previous.streamBuffers[i]);
    bufferFrames = streamBufferFrames;
    use16Bit = bufferIs16Bit;
}

MDSVoice::~MDSVoice() = default;

std::unique_ptr<MDSVoice> MDSVoice::takingBuffersOf (MDSVoice& previous)
{
    return std::unique_ptr<MDSVoice> (new MDSVoice (previous, TakeBuffers{}));
}

uint64_t MDSVoice::bufferBytesFor (int32_t framesPerBuffer, bool sixteenBitSamples) noexcept
{
    // Two buffers of framesPerBuffer stereo frames: 1,024 float frames take 2 · 1,024 · 2 · 4 =
    // 16,384 bytes.
    return 2ull * static_cast<uint64_t> (framesPerBuffer) * 2ull * (sixteenBitSamples ? 2ull : 4ull);
}

//==============================================================================
// Audio thread

bool MDSVoice::start (MZone* z, uint8_t n, uint8_t velocity, uint8_t channelTag) noexcept
{
    // A head of the other sample kind than the buffers cannot continue into them.
    if (z != nullptr && !pending && !playing && z->streaming && z->use16Bit != bufferIs16Bit)
        return false;
    return MVoice::start (z, n, velocity, channelTag);
}

void MDSVoice::beginStream() noexcept
{
    // The generation wraps from UINT32_MAX to 1, never to 0.
    generation = generation == UINT32_MAX ? 1 : generation + 1;
    // A zone streams into these buffers only when its sample kind matches; otherwise the voice
    // plays from memory and the request is cleared with zero blocks wanted, which the loader takes
    // as no work.
    streamed = zone->streaming && zone->use16Bit == bufferIs16Bit;
    streaming = streamed;
    bufferFrames = streamBufferFrames;
    if (!streamed)
    {
        blocksRequested = 0;
        requestWord.store (word (generation, 0), std::memory_order_release);
        return;
    }

    headFrames = int64_t (zone->getPreloadFrames());
    ringBlock = -1;
    ringIndex = 0;
    // Below every block, so the note's first underrun is counted.
    lastUnderrunBlock = -2;
    playingBlock.store (-1, std::memory_order_relaxed);
    playingRate.store (1.0f, std::memory_order_relaxed);
    // Published with the request below.
    requestZone.store (zone, std::memory_order_relaxed);
    // Blocks 0 and 1 fill both buffers while the head plays.
    blocksRequested = 2;
    publishRequest();
}

void MDSVoice::endStream() noexcept
{
    // Outstanding requests of the note are dropped; buffers in flight are never read.
    generation = generation == UINT32_MAX ? 1 : generation + 1;
    blocksRequested = 0;
    requestWord.store (word (generation, 0), std::memory_order_release);
}

void MDSVoice::publishRequest() noexcept
{
    // The release store makes requestZone, stored just before, visible to a loader that acquires
    // this word.
    requestWord.store (word (generation, blocksRequested), std::memory_order_release);
    signalLoaderThread();
}

bool MDSVoice::blockReady (int64_t block) const noexcept
{
    // Blocks 0 and 2 share buffer 0 but carry different tags, so a stale buffer never passes for
    // the wanted block.
    return bufferTags[block & 1].load (std::memory_order_acquire) == word (generation, uint32_t (block));
}

bool MDSVoice::blockReadyOrAwaited (int64_t block) const noexcept
{
    if (blockReady (block))
        return true;
    // Only a block already asked for is ever served.
    if (offlineWaiter == nullptr || block >= int64_t (blocksRequested))
        return false;
    return offlineWaiter->awaitServed ([this, block] { return blockReady (block); });
}

void MDSVoice::noteUnderrun (int64_t block) noexcept
{
    // Blocks only ever come later within a note.
    if (block <= lastUnderrunBlock)
        return;
    // A run of missing frames within one block counts as one underrun.
    lastUnderrunBlock = block;
    // The audio thread is the only writer.
    underruns.store (underruns.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void MDSVoice::ringFrame (int64_t block, int64_t index, float& left, float& right) noexcept
{
    // Every path that yields no data leaves silence.
    left = right = 0.0f;
    if (index < 0)
        return;
    if (block < 0)
    {
        // The head is the zone's preload.
        readMemoryFrame (index, left, right);
        return;
    }
    if (index >= streamBufferFrames)
        return;
    if (!blockReadyOrAwaited (block))
    {
        noteUnderrun (block);
        return;
    }
    // The buffers hold mono frames one value each and stereo frames two interleaved; a mono frame
    // gives the same value to both sides.
    const size_t at = size_t (index) * (mono ? 1 : 2);
    const void* buffer = streamBuffers[block & 1].get();
    if (bufferIs16Bit)
    {
        const auto* values = static_cast<const int16_t*> (buffer);
        // 16-bit values map to −1 .. 32,767/32,768.
        left = float (values[at]) / 32'768.0f;
        right = mono ? left : float (values[at + 1]) / 32'768.0f;
    }
    else
    {
        const auto* values = static_cast<const float*> (buffer);
        left = values[at];
        right = mono ? left : values[at + 1];
    }
}

MVoiceFrameSource MDSVoice::frameSource() const noexcept
{
    if (!streamed)
        return MVoice::frameSource();
    MVoiceFrameSource source;
    source.int16 = bufferIs16Bit;
    source.cursor = ringIndex;
    const int64_t length = segmentFrames();
    source.advanceLimit = length;
    // With no frames set, a missing block leaves source.frames null and the plain range unset.
    if (ringBlock < 0)
        source.frames = bufferIs16Bit ? static_cast<const void*> (zone->int16Preload.get())
                                      : static_cast<const void*> (zone->floatPreload.get());
    else if (blockReadyOrAwaited (ringBlock))
        source.frames = streamBuffers[ringBlock & 1].get();
    if (source.frames != nullptr)
    {
        // The first frame's predecessor is the segment before; the last two's successors are
        // in the next one.
        source.plainLow = 1;
        // With a 1,024-frame segment, positions 1 .. 1,022 have all their neighbours inside it.
        source.plainHigh = length - 2;
    }
    return source;
}

void MDSVoice::readNeighbours (float* x) noexcept
{
    if (!streamed)
    {
        MVoice::readNeighbours (x);
        return;
    }

    // The ring, not the zone frame, tells where the neighbours are.
    const int64_t length = segmentFrames();
    // A ring index past the segment is read from the next block, at its offset there.
    const auto at = [this, length] (int64_t k, float& l, float& r) noexcept
    {
        if (k < length)
            ringFrame (ringBlock, k, l, r);
        else
            ringFrame (ringBlock + 1, k - length, l, r);
    };
    // At a segment's start the predecessor is the frame crossSegment saved from the segment
    // before.
    if (ringIndex == 0)
    {
        x[0] = previousLeft;
        x[4] = previousRight;
    }
    else
    {
        at (ringIndex - 1, x[0], x[4]);
    }
    at (ringIndex, x[1], x[5]);
    at (ringIndex + 1, x[2], x[6]);
    at (ringIndex + 2, x[3], x[7]);
}

void MDSVoice::runFinished() noexcept
{
    // Kept for the loader's deadline estimate.
    if (streamed)
        playingRate.store (float (rate), std::memory_order_relaxed);
}

void MDSVoice::advanceFrames (int64_t frames) noexcept
{
    MVoice::advanceFrames (frames);
    if (!streamed || frames == 0)
        return;
    // A large advance can cross several segments in one call.
    ringIndex += frames;
    while (ringIndex >= segmentFrames())
        crossSegment();
}

void MDSVoice::crossSegment() noexcept
{
    const int64_t length = segmentFrames();
    // The first frame of the next segment has this one's last frame before it.
    if (length > 0)
        ringFrame (ringBlock, length - 1, previousLeft, previousRight);
    ringIndex -= length;
    if (ringBlock >= 0)
    {
        // Block k + 2 goes into the buffer of block k, just left.
        blocksRequested = uint32_t (ringBlock + 3);
        publishRequest();
    }
    ++ringBlock;
    // Relaxed: the loader uses it only to estimate a deadline.
    playingBlock.store (ringBlock, std::memory_order_relaxed);
}

bool MDSVoice::ringReadyFor (int64_t frames) const noexcept
{
    if (!streamed || !playing)
        return true;
    // Ring index of the last frame read: the position's third neighbour after `frames` frames.
    int64_t last = ringIndex + std::max<int64_t> (frames, 0) + 2;
    // With ringIndex 1,020, 10 frames and a 1,024-frame segment, last is 1,032, which is index 8
    // of the next block.
    int64_t block = ringBlock;
    int64_t length = segmentFrames();
    for (;;)
    {
        if (block >= 0)
        {
            // Blocks not yet asked for are not checked and never make the ring unready.
            if (block >= int64_t (blocksRequested))
                return true;
            if (!blockReady (block))
                return false;
        }
        if (last < length)
            return true;
        last -= length;
        ++block;
        // Past the current segment every segment is one whole buffer.
        length = streamBufferFrames;
    }
}

//==============================================================================
// Loader thread

bool MDSVoice::hasRefillWork() const noexcept
{
    // A request of a generation the loader has not yet taken is work if it wants any block; a
    // taken one is work while blocks remain unfilled.
    const uint64_t request = requestWord.load (std::memory_order_acquire);
    const auto wanted = uint32_t (request);
    if (uint32_t (request >> 32) != loaderGeneration)
        return wanted != 0;
    return loaderZone != nullptr && loaderNextBlock != wanted;
}

double MDSVoice::refillDeadline() const noexcept
{
    const uint64_t request = requestWord.load (std::memory_order_relaxed);
    const int64_t next = uint32_t (request >> 32) == loaderGeneration ? int64_t (loaderNextBlock) : 0;
    // For a new generation the next block counts as 0. With next block 3, playing block 1, 1,024
    // frames and rate 2, the result is 2 · 1,024 / 2 = 1,024; the rate is floored at 0.001 so a
    // stopped voice never divides by zero.
    const double frames = double (next - playingBlock.load (std::memory_order_relaxed)) * streamBufferFrames;
    return frames / std::max (double (playingRate.load (std::memory_order_relaxed)), 1.0e-3);
}

bool MDSVoice::serveRefill() noexcept
{
    const uint64_t request = requestWord.load (std::memory_order_acquire);
    const auto requestGeneration = uint32_t (request >> 32);
    const auto wanted = uint32_t (request);
    if (requestGeneration != loaderGeneration)
    {
        // A new note: its first block continues where the zone's head ended.
        loaderGeneration = requestGeneration;
        loaderNextBlock = 0;
        loaderEnded = false;
        // Only a request that wants blocks takes its zone, and the head's end gives the first
        // frame to read.
        loaderZone = wanted != 0 ? requestZone.load (std::memory_order_acquire) : nullptr;
        loaderNextFrame = loaderZone != nullptr ? loaderZone->getHeadNextFrame() : 0;
    }
    if (loaderZone == nullptr || loaderNextBlock == wanted)
        return false;

    const uint32_t block = loaderNextBlock;
    fillBlock (block);
    // The tag is released only after the fill, so an audio thread that acquires a matching tag
    // sees the samples.
    bufferTags[block & 1].store (word (requestGeneration, block), std::memory_order_release);
    ++loaderNextBlock;
    // Lets isRefillOutstanding compare what was served with what is asked.
    servedWord.store (word (requestGeneration, loaderNextBlock), std::memory_order_release);
    return true;
}

void MDSVoice::fillBlock (uint32_t block) noexcept
{
    // What cannot be read as it was at load plays as silence.
    void* buffer = streamBuffers[block & 1].get();
    const auto frames = uint64_t (streamBufferFrames);
    // Zeroing first leaves silence behind a short or failed read.
    if (bufferIs16Bit)
        std::fill_n (static_cast<int16_t*> (buffer), frames * 2, int16_t (0));
    else
        std::fill_n (static_cast<float*> (buffer), frames * 2, 0.0f);
    // Once the sample has ended, later blocks are silence only.
    if (loaderEnded)
        return;

    MZone& z = *loaderZone;
    MSoundFile* file = z.soundFile.get();
    if (file == nullptr)
    {
        loaderEnded = true;
        return;
    }
    file->ensureOpen();
    if (!file->isOpen() || file->getNumChannels() != z.getNumChannels() ||
        file->getSampleRate() != z.sampleRate)
    {
        // Gone or rewritten since the load.
        file->close();
        loaderEnded = true;
        return;
    }

    const uint64_t from = loaderNextFrame;
    // readLooped returns the frame after the last one read, which the next block starts from.
    loaderNextFrame = bufferIs16Bit ? z.readLooped (from, static_cast<int16_t*> (buffer), frames)
                                    : z.readLooped (from, static_cast<float*> (buffer), frames);
    const MZoneSettings& s = z.settings;
    const bool loopedRead = s.loopMode == 2 && s.loopStart < s.loopEnd && from <= s.loopEnd;
    // A plain read that came back short reached the sample's end: nothing more follows.
    if (!loopedRead && loaderNextFrame != from + frames)
        loaderEnded = true;
}

bool MDSVoice::isRefillOutstanding() const noexcept
{
    const uint64_t request = requestWord.load (std::memory_order_acquire);
    const uint64_t served = servedWord.load (std::memory_order_acquire);
    if (uint32_t (request) == 0)
        return false;
    // Outstanding while the request wants blocks and the served word differs from it in generation
    // or in count.
    return (request >> 32) != (served >> 32) || uint32_t (request) != uint32_t (served);
}
