/*
 * Reads sample data embedded in an instrument file at a byte offset. open checks the 24-byte
 * header there and that all its frames end inside the file. readInt16 and readFloat then hand out
 * frames from a cursor that seekFrame sets, through readFrames, which reads at absolute positions
 * with pread on the stream's descriptor. Float data is copied as stored; 16-bit data passes in
 * pieces through a scratch area and is scaled to floats.
 */
#include "MEmbeddedSoundFile.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

// The header and float frames are copied byte for byte into native integers and floats, which
// gives their values only on a little-endian machine.
static_assert (std::endian::native == std::endian::little, "embedded data is read straight into memory");

namespace
{
// Reads up to `bytes` at an absolute position of the file, going on after short reads;
// returns what arrived before the end of the file or an error.
uint64_t readAtPosition (int descriptor, void* destination, uint64_t bytes, uint64_t position)
{
    auto* out = static_cast<uint8_t*> (destination);
    uint64_t done = 0;
    // pread can deliver fewer bytes than asked, so the loop asks again for the rest at the
    // advanced position. It retries a call interrupted by a signal and stops at 0 (end of file) or
    // another error.
    while (done < bytes)
    {
        const ssize_t got = pread (descriptor, out + done, size_t (bytes - done), off_t (position + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += uint64_t (got);
    }
    return done;
}
} // namespace

bool MEmbeddedSoundFile::open (const std::string&, std::FILE* newStream, int64_t offset)
{
    // Reset first, so a failed open leaves an unopened file whose reads return 0, not the previous
    // file's header or stream.
    opened = false;
    stream = nullptr;
    header = {};
    nextFrame = 0;

    const int descriptor = newStream != nullptr ? fileno (newStream) : -1;
    struct stat info;
    if (descriptor < 0 || offset < 0 || fstat (descriptor, &info) != 0)
        return false;

    const auto fileBytes = uint64_t (std::max<off_t> (0, info.st_size));
    // A negative size counts as empty. The whole header must lie after offset: a 100-byte file
    // with offset 80 leaves 20 bytes, fewer than 24, and fails.
    if (uint64_t (offset) > fileBytes || fileBytes - uint64_t (offset) < sizeof (MEmbeddedSampleHeader))
        return false;

    MEmbeddedSampleHeader candidate{};
    if (readAtPosition (descriptor, &candidate, sizeof (candidate), uint64_t (offset)) != sizeof (candidate))
        return false;

    const bool validFormat = (candidate.bytesPerSample == 2 || candidate.bytesPerSample == 4) &&
                             (candidate.numChannels == 1 || candidate.numChannels == 2) &&
                             candidate.sampleRate > 0 && candidate.numFrames > 0;
    if (!validFormat)
        return false;

    // Divides instead of multiplying, so no frame count can overflow the check.
    const uint64_t bytesAfterHeader = fileBytes - uint64_t (offset) - sizeof (candidate);
    const uint64_t bytesPerFrame = uint64_t (candidate.numChannels) * uint64_t (candidate.bytesPerSample);
    // Example: stereo 16-bit data has 4-byte frames, so 1000 bytes after the header accept at most
    // 250 frames.
    if (uint64_t (candidate.numFrames) > bytesAfterHeader / bytesPerFrame)
        return false;

    stream = newStream;
    headerOffset = offset;
    header = candidate;
    opened = true;
    return true;
}

uint64_t MEmbeddedSoundFile::getFileSize() const
{
    // Example: 250 stereo 16-bit frames give 24 + 250 x 4 = 1024 bytes.
    return sizeof (MEmbeddedSampleHeader) + getNumFrames() * frameBytes();
}

void MEmbeddedSoundFile::seekFrame (uint64_t frame)
{
    // A frame past the end is clamped to the end, where reads return 0; an unopened file ignores
    // the seek.
    if (opened)
        nextFrame = std::min (frame, getNumFrames());
}

uint64_t MEmbeddedSoundFile::readFrames (void* destination, uint64_t frames)
{
    // Only called on an opened file, whose frames are 2, 4 or 8 bytes. The cursor never passes the
    // last frame, so this cannot wrap. A short read counts whole frames only, so the cursor moves
    // by exactly the frames delivered.
    frames = std::min (frames, getNumFrames() - nextFrame);
    const uint64_t position =
        uint64_t (headerOffset) + sizeof (MEmbeddedSampleHeader) + nextFrame * frameBytes();
    const uint64_t got =
        readAtPosition (fileno (stream), destination, frames * frameBytes(), position) / frameBytes();
    nextFrame += got;
    return got;
}

uint64_t MEmbeddedSoundFile::readInt16 (int16_t* destination, uint64_t frames)
{
    if (!opened || destination == nullptr || header.bytesPerSample != 2)
        return 0;
    return readFrames (destination, frames);
}

uint64_t MEmbeddedSoundFile::readFloat (float* destination, uint64_t frames)
{
    if (!opened || destination == nullptr)
        return 0;

    const auto valuesPerFrame = uint64_t (header.numChannels);
    if (header.bytesPerSample == 4)
    {
        const uint64_t got = readFrames (destination, frames);
        // got frames hold got x channels floats; each non-finite one becomes 0.
        for (uint64_t i = 0; i < got * valuesPerFrame; ++i)
            if (!std::isfinite (destination[i]))
                destination[i] = 0.0f;
        return got;
    }

    // 16-bit data: in pieces through the scratch area, so no read allocates.
    const MConversionScratch lease;
    uint8_t* scratch = lease.get();
    if (scratch == nullptr)
        return 0;

    // Mono frames take 2 scratch bytes each, stereo frames 4.
    const uint64_t framesPerPiece = kScratchBytes / frameBytes();
    uint64_t done = 0;
    while (done < frames)
    {
        const uint64_t wanted = std::min (frames - done, framesPerPiece);
        const uint64_t got = readFrames (scratch, wanted);

        float* out = destination + done * valuesPerFrame;
        // Each value is two bytes, low byte first, read as a signed 16-bit integer and divided by
        // 32768: -32768 gives -1.0, and 32767 gives just under 1.0.
        for (uint64_t i = 0; i < got * valuesPerFrame; ++i)
            out[i] = float (int16_t (scratch[2 * i] | scratch[2 * i + 1] << 8)) / 32'768.0f;

        done += got;
        // A short piece means the end of the data or a read error; the frames converted so far are
        // returned.
        if (got < wanted)
            break;
    }
    return done;
}
