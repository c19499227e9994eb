#include "MZone.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

#include "FieldAccess.h"
#include "MEmbeddedSoundFile.h"
#include "MGroup.h"
#include "MInstrument.h"
#include "MWaveFile.h"

namespace
{
float finiteOrZero (float value) noexcept
{
    return std::isfinite (value) ? value : 0.0f;
}

// Volumes above this count as this, so every product of gains, envelope and sample stays
// finite (10^(120/20) = 10^6).
constexpr float kMaxVolumeDb = 120.0f;

template <typename Sample>
uint64_t readFrames (MSoundFile& file, Sample* destination, uint64_t frames)
{
    if constexpr (std::is_same_v<Sample, int16_t>)
        return file.readInt16 (destination, frames);
    else
        return file.readFloat (destination, frames);
}

int16_t toInt16 (float value) noexcept
{
    // Truncated toward zero; sources from float data may lie far outside +-1.
    return int16_t (std::clamp (value, -32768.0f, 32767.0f));
}
} // namespace

MZone::MZone (MInstrument& owner, const std::string& path, std::FILE* stream, int64_t offset)
    : instrument (&owner)
{
    std::memset (&settings, 0, sizeof (settings));
    streaming = owner.settings.diskStreaming != 0;
    use16Bit = owner.settings.use16BitSamples != 0;
    bufferFrames = std::clamp (owner.settings.streamBufferFrames, MInstrument::kMinStreamBufferFrames,
                               MInstrument::kMaxStreamBufferFrames);
    load (path, stream, offset);
}

MZone::~MZone()
{
    // A voice may be playing this zone; none may outlive it, and no waiting note may start
    // on a zone being freed.
    if (instrument != nullptr)
        for (auto& voice : instrument->voices)
            if (voice != nullptr)
                voice->silence();

    soundFile.reset();
    freePreload();
    freeCrossfadeSource();
}

uint32_t MZone::crossfadeLengthFor (int32_t loopCrossfade) noexcept
{
    switch (loopCrossfade)
    {
        case 2:
            return 9'600;
        case 3:
            return 48'000;
        default:
            return 4'800;
    }
}

uint64_t MZone::preloadBytesFor (uint64_t frames, int32_t channels, uint64_t start, bool streamingZone,
                                 bool sixteenBit, int32_t framesPerBuffer) noexcept
{
    uint64_t held = frames;
    if (streamingZone)
        held = start < frames ? std::min (frames - start, uint64_t (std::max (framesPerBuffer, 0))) : 0;

    const uint64_t frameBytes = uint64_t (std::clamp (channels, 0, 2)) * (sixteenBit ? 2u : 4u);
    if (frameBytes != 0 && held > std::numeric_limits<uint64_t>::max() / frameBytes)
        return std::numeric_limits<uint64_t>::max();
    return held * frameBytes;
}

bool MZone::reserve (uint64_t bytes) noexcept
{
    return instrument == nullptr || instrument->sampleMemory.tryReserve (bytes);
}

void MZone::unreserve (uint64_t bytes) noexcept
{
    if (instrument != nullptr)
        instrument->sampleMemory.release (bytes);
}

bool MZone::load (const std::string& path, std::FILE* stream, int64_t offset)
{
    const bool hadSample = loaded;
    overBudget = false;

    std::unique_ptr<MSoundFile> file;
    try
    {
        if (stream != nullptr)
            file = std::make_unique<MEmbeddedSoundFile>();
        else
            file = std::make_unique<MWaveFile>();
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }

    const bool opened = file->open (path, stream, offset);
    // Data read from the previous sample, if any, no longer matches the zone's sound file.
    freePreload();
    freeCrossfadeSource();
    loaded = false;
    soundFile = std::move (file);
    mono = soundFile->getNumChannels() == 1;
    sampleRate = soundFile->getSampleRate();
    if (!opened)
        return false;

    const uint64_t frames = soundFile->getNumFrames();
    settings.end = frames - 1;
    if (!hadSample)
    {
        settings.loopMode = 0;
        settings.attack = 0.0f;
        settings.decay = 0.0f;
        settings.sustain = 0.0f;
        settings.release = 100.0f;
        if (soundFile->hasLoop())
            settings.loopMode = 2;
        if (soundFile->hasSampleChunk())
            settings.rootKey = int8_t (soundFile->getRootKey());
    }
    settings.loopStart = soundFile->hasLoop() ? soundFile->getLoopStart() : 0;
    settings.loopEnd = soundFile->hasLoop() ? soundFile->getLoopEnd() : settings.end;

    if (!(streaming ? readHead() : readWholeSample()))
        return false;

    updateCoefficients();
    loaded = true;
    return true;
}

bool MZone::allocatePreload (uint64_t frames, int32_t channels)
{
    const uint64_t bytes = preloadBytesFor (frames, channels, 0, false, use16Bit, 0);
    if (!reserve (bytes))
    {
        overBudget = true;
        return false;
    }

    const auto values = size_t (frames) * size_t (channels);
    if (use16Bit)
        int16Preload.reset (new (std::nothrow) int16_t[values]());
    else
        floatPreload.reset (new (std::nothrow) float[values]());

    if (values != 0 && int16Preload == nullptr && floatPreload == nullptr)
    {
        // Memory ran out before the budget did: treated alike, the load stops.
        unreserve (bytes);
        overBudget = true;
        return false;
    }

    preloadReserved = bytes;
    preloadFrames = frames;
    return true;
}

void MZone::freePreload() noexcept
{
    floatPreload.reset();
    int16Preload.reset();
    preloadFrames = 0;
    unreserve (preloadReserved);
    preloadReserved = 0;
}

void MZone::freeCrossfadeSource() noexcept
{
    crossfadeSource.clear();
    crossfadeSource.shrink_to_fit();
    crossfadeFrames = 0;
    unreserve (sourceReserved);
    sourceReserved = 0;
}

bool MZone::readWholeSample()
{
    if (soundFile == nullptr || !soundFile->isOpen())
        return true;

    freePreload();
    const uint64_t frames = soundFile->getNumFrames();
    if (!allocatePreload (frames, getNumChannels()))
        return false;

    soundFile->seekFrame (0);
    if (use16Bit)
        soundFile->readInt16 (int16Preload.get(), frames);
    else
        soundFile->readFloat (floatPreload.get(), frames);
    soundFile->close();
    return true;
}

bool MZone::readHead()
{
    if (soundFile == nullptr)
        return true;
    soundFile->ensureOpen();
    if (!soundFile->isOpen())
        return true;

    freePreload();
    // At most the frames the sample has from `start`: many zones may share one short sample,
    // and the head of each would otherwise be a whole stream buffer.
    const uint64_t frames = soundFile->getNumFrames();
    const uint64_t start = settings.start;
    const uint64_t headFrames = start < frames ? std::min (frames - start, uint64_t (bufferFrames)) : 0;
    if (!allocatePreload (headFrames, getNumChannels()))
        return false;

    if (use16Bit)
        headNextFrame = readLooped (start, int16Preload.get(), headFrames);
    else
        headNextFrame = readLooped (start, floatPreload.get(), headFrames);
    soundFile->close();
    return true;
}

bool MZone::readCrossfadeSource()
{
    freeCrossfadeSource();

    // Only a streaming zone reads through the crossfade (a zone held whole loops by position
    // alone), and only a zone that loops and asks for it holds a source.
    if (!streaming || settings.loopMode != 2 || settings.loopCrossfade < 1)
        return true;

    const uint32_t length = crossfadeLengthFor (settings.loopCrossfade);
    const auto values = size_t (length) * size_t (getNumChannels());
    const uint64_t bytes = values * sizeof (float);
    if (!reserve (bytes))
    {
        overBudget = true;
        return false;
    }
    try
    {
        crossfadeSource.assign (values, 0.0f);
    }
    catch (const std::bad_alloc&)
    {
        unreserve (bytes);
        overBudget = true;
        return false;
    }
    sourceReserved = bytes;
    crossfadeFrames = length;

    // Before the start of the sample there is nothing to fade into: the source stays silent
    // and the loop's end fades out.
    if (settings.loopStart >= length)
    {
        soundFile->ensureOpen();
        if (soundFile->isOpen())
        {
            soundFile->seekFrame (settings.loopStart - length);
            const uint64_t got = soundFile->readFloat (crossfadeSource.data(), length);
            std::fill (crossfadeSource.begin() +
                           ptrdiff_t (std::min<uint64_t> (got, length) * getNumChannels()),
                       crossfadeSource.end(), 0.0f);
            soundFile->close();
        }
    }
    return true;
}

bool MZone::clampPoints()
{
    if (!loaded || soundFile == nullptr || soundFile->getNumFrames() == 0)
        return true;

    const uint64_t n = soundFile->getNumFrames();
    MZoneSettings& s = settings;
    if (s.end >= n)
        s.end = n - 1;
    if (s.start >= n)
        s.start = n - 1;
    if (s.end == 0)
        s.end = 1;
    if (s.start >= s.end)
        s.start = s.end - 1;
    if (s.loopEnd > s.end)
        s.loopEnd = s.end;
    if (s.loopStart < s.start)
        s.loopStart = s.start;
    if (s.loopEnd == 0)
        s.loopEnd = 1;
    if (s.loopStart >= s.loopEnd)
        s.loopStart = s.loopEnd - 1;

    // A loop that ends at or before `start` is never reached from it (playing would jump
    // back to a loop behind the start point), and modes other than 0..2 mean nothing: both
    // play without a loop. A one-shot zone keeps its mode whatever its loop points.
    if (s.loopMode < 0 || s.loopMode > 2 || (s.loopMode == 2 && s.loopEnd <= s.start))
        s.loopMode = 0;

    // The source first: the head is read through the crossfade.
    if (!readCrossfadeSource())
        return false;
    if (streaming)
        return readHead();
    return true;
}

void MZone::updateCoefficients() noexcept
{
    float groupAttack = 1.0f, groupDecay = 1.0f, groupRelease = 1.0f;
    float sustainOffset = 0.0f, groupVolume = 0.0f, groupPan = 0.0f;
    if (group != nullptr)
    {
        const MGroupSettings& g = group->settings;
        groupAttack = finiteOrZero (loadField (g.attack));
        groupDecay = finiteOrZero (loadField (g.decay));
        groupRelease = finiteOrZero (loadField (g.release));
        sustainOffset = (finiteOrZero (loadField (g.sustain)) - 1.0f) * 30.0f;
        groupVolume = finiteOrZero (loadField (g.volume));
        groupPan = finiteOrZero (loadField (g.pan));
    }

    const float attackMs = groupAttack * finiteOrZero (settings.attack);
    float decayMs = groupDecay * finiteOrZero (settings.decay);
    float releaseMs = groupRelease * finiteOrZero (settings.release);
    const float sustainDb = std::min (0.0f, finiteOrZero (settings.sustain) + sustainOffset);

    if (sustainDb < 0.0f && decayMs == 0.0f)
        decayMs = 1.0f;
    if (releaseMs <= 0.0f && settings.loopMode != 1)
        releaseMs = 1.0f;

    const float rate = instrument != nullptr ? loadField (instrument->sampleRate) : 44'100.0f;
    // Per-sample coefficient of an exponential segment lasting `ms`.
    const auto coefficient = [rate] (float ms) { return 1.0f - std::exp (-1.0f / (ms * rate / 1000.0f)); };

    storeField (attackCoef, attackMs > 0.0f ? coefficient (attackMs) : 1.0f);
    storeField (decayCoef, decayMs > 0.0f ? coefficient (decayMs) : 0.0f);
    storeField (releaseCoef, releaseMs > 0.0f ? coefficient (releaseMs) : 0.0f);
    storeField (sustainGain, std::pow (10.0f, sustainDb / 20.0f));

    float volume = 0.0f;
    if (group == nullptr || groupVolume > -30.0f)
    {
        const float db = std::min (finiteOrZero (settings.volume) + groupVolume, kMaxVolumeDb);
        volume = std::pow (10.0f, db / 20.0f);
    }
    storeField (volumeGain, volume);

    const float pan = std::clamp (finiteOrZero (settings.pan) + groupPan, -1.0f, 1.0f);
    storeField (panGainLeft, pan <= 0.0f ? 1.0f : 1.0f - pan);
    storeField (panGainRight, pan <= 0.0f ? 1.0f + pan : 1.0f);
}

uint64_t MZone::readLooped (uint64_t position, int16_t* destination, uint64_t frames)
{
    return readLoopedInto (position, destination, frames);
}

uint64_t MZone::readLooped (uint64_t position, float* destination, uint64_t frames)
{
    return readLoopedInto (position, destination, frames);
}

// Playback through a loop, with the crossfade drawn over the frames before loopEnd:
//
//   start ...... loopStart ........ [fade c] loopEnd | loopStart ...... [fade c] loopEnd | ...
//
// c = min(L, loop length). A frame d frames before loopEnd (1 <= d <= c) is blended with
// the frame d frames before loopStart (source frame L - d) at weight (c - d) / c, so the
// last faded frame leads straight into loopStart. Weight and source depend on d alone:
// however playback is cut into reads, every frame comes out the same.
template <typename Sample>
uint64_t MZone::readLoopedInto (uint64_t position, Sample* destination, uint64_t frames)
{
    if (soundFile == nullptr || destination == nullptr || frames == 0)
        return position;
    soundFile->ensureOpen();
    if (!soundFile->isOpen())
        return position;

    const uint64_t loopStart = settings.loopStart;
    const uint64_t loopEnd = settings.loopEnd;
    const bool looping = settings.loopMode == 2 && loopStart < loopEnd && position <= loopEnd;
    const auto channels = size_t (getNumChannels());

    uint64_t next = position;
    if (!looping)
    {
        next = position + readPiece (position, destination, frames, false);
        soundFile->close();
        return next;
    }

    const uint64_t loopLength = loopEnd - loopStart;
    uint64_t done = 0;
    uint64_t passBegin = std::numeric_limits<uint64_t>::max(); // where a whole pass begins in destination
    while (done < frames)
    {
        if (next == loopStart && passBegin != std::numeric_limits<uint64_t>::max())
        {
            // Every pass from loopStart is the same: repeat the one already read.
            while (done < frames)
            {
                const uint64_t count = std::min (loopLength, frames - done);
                std::copy_n (destination + passBegin * channels, count * channels,
                             destination + done * channels);
                done += count;
                next = count == loopLength ? loopStart : loopStart + count;
            }
            break;
        }

        const uint64_t count = std::min (frames - done, loopEnd - next);
        if (next == loopStart && count == loopLength)
            passBegin = done;
        readPiece (next, destination + done * channels, count, true);
        done += count;
        next += count;
        if (next == loopEnd)
            next = loopStart;
    }

    soundFile->close();
    return next;
}

template <typename Sample>
uint64_t MZone::readPiece (uint64_t firstFrame, Sample* destination, uint64_t frames, bool fadeLoopEnd)
{
    if (frames == 0)
        return 0;

    const auto channels = size_t (getNumChannels());
    soundFile->seekFrame (firstFrame);
    const uint64_t got = std::min (readFrames (*soundFile, destination, frames), frames);
    std::fill (destination + got * channels, destination + frames * channels, Sample{});

    if (!fadeLoopEnd || crossfadeFrames == 0)
        return got;

    const uint64_t loopEnd = settings.loopEnd;
    const uint64_t fadeFrames = std::min<uint64_t> (crossfadeFrames, loopEnd - settings.loopStart);
    const uint64_t fadeBegin = loopEnd - fadeFrames;
    const uint64_t lastFrame = firstFrame + frames; // exclusive, never past loopEnd
    const float length = float (fadeFrames);
    for (uint64_t f = std::max (firstFrame, fadeBegin); f < lastFrame; ++f)
    {
        const uint64_t distance = loopEnd - f; // 1 .. fadeFrames
        const float weight = float (fadeFrames - distance) / length;
        const float* source = crossfadeSource.data() + (crossfadeFrames - distance) * channels;
        Sample* out = destination + (f - firstFrame) * channels;
        for (size_t c = 0; c < channels; ++c)
        {
            if constexpr (std::is_same_v<Sample, int16_t>)
            {
                const auto kept = toInt16 (float (out[c]) * (1.0f - weight));
                out[c] = toInt16 (source[c] * 32768.0f * weight + float (kept));
            }
            else
            {
                out[c] = out[c] * (1.0f - weight) + source[c] * weight;
            }
        }
    }
    return got;
}

void MZone::getFrame (int64_t index, float& left, float& right) const noexcept
{
    left = 0.0f;
    right = 0.0f;
    if (preloadFrames == 0)
        return;

    const uint64_t frame = index <= 0 ? 0 : std::min (uint64_t (index), preloadFrames - 1);
    const size_t at = size_t (frame) * (mono ? 1 : 2);
    if (int16Preload != nullptr)
    {
        left = float (int16Preload[at]) / 32'768.0f;
        right = mono ? left : float (int16Preload[at + 1]) / 32'768.0f;
    }
    else if (floatPreload != nullptr)
    {
        left = floatPreload[at];
        right = mono ? left : floatPreload[at + 1];
    }
}
