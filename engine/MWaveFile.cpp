/*
 * Reads integer PCM samples from a RIFF/WAVE file. open resets every format field and opens the
 * file by its stored path. walkChunks then checks the header, records the format, the offset and
 * frame count of "data", and any "smpl" loop, after which the stream is put at frame 0. readInt16
 * and readFloat never read past the last frame and convert each sample to the caller's type. Both
 * share the stream position with nextFrame, so every read and seek moves the two together. After
 * close, ensureOpen reopens the file and walks it again, which rewinds to frame 0; a caller must
 * seek again after reopening.
 */
#include "MWaveFile.h"

#include "EnginePlatform.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <sys/stat.h>

// The 16-bit case of readInt16 reads file bytes straight into int16_t values, which only matches
// the file layout on a little-endian host.
static_assert (std::endian::native == std::endian::little, "16-bit WAV data is read straight into memory");

namespace
{
uint16_t littleEndian16 (const uint8_t* bytes)
{
    return uint16_t (bytes[0] | bytes[1] << 8);
}

uint32_t littleEndian32 (const uint8_t* bytes)
{
    return uint32_t (bytes[0]) | uint32_t (bytes[1]) << 8 | uint32_t (bytes[2]) << 16 |
           uint32_t (bytes[3]) << 24;
}

bool isChunk (const uint8_t* id, const char (&name)[5])
{
    return std::memcmp (id, name, 4) == 0;
}

uint64_t fileLength (std::FILE* stream)
{
    struct stat info;
    // A failed fstat gives 0 bytes, so the chunk walk never starts and open fails for lack of a
    // format.
    if (fstat (fileno (stream), &info) != 0 || info.st_size < 0)
        return 0;
    return uint64_t (info.st_size);
}

// Each decoder turns the raw bytes of one sample into its signed value.
int32_t decode8 (const uint8_t* b)
{
    // Byte 0 gives -128 and byte 255 gives 127.
    return int32_t (b[0]) - 128; // unsigned, 128 is zero
}

int32_t decode16 (const uint8_t* b)
{
    return int16_t (littleEndian16 (b));
}

int32_t decode24 (const uint8_t* b)
{
    // The three bytes go into the top of a 32-bit word, and the arithmetic shift sign-extends
    // them; bytes FF FF FF give -1.
    return int32_t (uint32_t (b[0]) << 8 | uint32_t (b[1]) << 16 | uint32_t (b[2]) << 24) >> 8;
}

int32_t decode32 (const uint8_t* b)
{
    return int32_t (littleEndian32 (b));
}
} // namespace

MWaveFile::~MWaveFile()
{
    close();
}

// The stream and offset arguments are ignored; the file is always opened by path.
bool MWaveFile::open (const std::string& newPath, std::FILE*, int64_t)
{
    close();
    // Reset before the walk so no field from an earlier file survives, and again on failure so the
    // getters report defaults.
    resetFormat();
    path = newPath;

    stream = openFileUtf8 (path);
    if (stream == nullptr)
        return false;

    if (!walkChunks())
    {
        close();
        resetFormat();
        return false;
    }

    opened = true;
    // Called after opened is set, because seekFrame does nothing on a file that is not open.
    seekFrame (0);
    return true;
}

void MWaveFile::ensureOpen()
{
    // Reopening walks the chunks again and rewinds to frame 0.
    if (!opened)
        open (path, nullptr, 0);
}

void MWaveFile::close()
{
    if (stream != nullptr)
        std::fclose (stream);
    stream = nullptr;
    opened = false;
}

void MWaveFile::resetFormat()
{
    dataOffset = 0;
    sampleRate = 44'100;
    numChannels = 2;
    sampleChunkSeen = false;
    loopSeen = false;
    bytesPerSample = 0;
    loopStart = 0;
    loopEnd = 0;
    blockAlign = 0;
    riffSize = 0;
    numFrames = 0;
    rootKey = 0;
    nextFrame = 0;
}

bool MWaveFile::readAt (uint64_t position, void* destination, size_t bytes)
{
    // Fails on a failed seek or a short read; off_t carries positions past 4 GB.
    return fseeko (stream, off_t (position), SEEK_SET) == 0 &&
           std::fread (destination, 1, bytes, stream) == bytes;
}

// The walk trusts no size: every position is 64-bit, every chunk moves it on by at least its
// 8-byte header, and it ends at the end of the RIFF data or of the file, whichever is first.
bool MWaveFile::walkChunks()
{
    uint8_t riffHeader[12];
    if (!readAt (0, riffHeader, sizeof (riffHeader)) || !isChunk (riffHeader, "RIFF") ||
        !isChunk (riffHeader + 8, "WAVE"))
        return false;
    // getFileSize reports this header value, not the real file length.
    riffSize = littleEndian32 (riffHeader + 4);

    const uint64_t fileBytes = fileLength (stream);
    bool formatSeen = false;
    bool dataSeen = false;
    uint32_t bitsPerSample = 0;
    uint64_t dataBytes = 0;

    uint64_t position = 12;
    // riffSize is 64-bit, so riffSize + 8 cannot wrap; with riffSize 36 the walk stops at byte 44.
    while (position < riffSize + 8 && position + 8 <= fileBytes)
    {
        uint8_t chunkHeader[8];
        if (!readAt (position, chunkHeader, sizeof (chunkHeader)))
            break;

        const uint8_t* id = chunkHeader;
        const uint32_t size = littleEndian32 (chunkHeader + 4);
        const uint64_t body = position + 8;
        // In 64 bits, a size near 2^32 cannot wrap next back below position.
        uint64_t next = body + size;
        bool mayHavePad = (size & 1) != 0;

        if (isChunk (id, "fmt "))
        {
            uint8_t format[16];
            // A "fmt " chunk shorter than 16 bytes fails the whole open.
            if (size < sizeof (format) || !readAt (body, format, sizeof (format)))
                return false;

            const uint16_t formatTag = littleEndian16 (format);
            const uint16_t channels = littleEndian16 (format + 2);
            const uint16_t align = littleEndian16 (format + 12);
            bitsPerSample = littleEndian16 (format + 14);
            // Only tag 1 is accepted; zero channels passes here and is rejected after the walk.
            if (formatTag != 1 || channels > 2)
                return false;

            numChannels = channels;
            sampleRate = int32_t (littleEndian32 (format + 4));
            // With a zero alignment field it is derived, for example 2 channels at 16 bits gives
            // 4.
            blockAlign = align != 0 ? align : channels * bitsPerSample / 8;
            bytesPerSample = int32_t (bitsPerSample / 8);
            formatSeen = true;
        }
        else if (isChunk (id, "data"))
        {
            // The last "data" counts; its frames are counted once the format is known.
            dataOffset = body;
            dataBytes = size;
            dataSeen = true;
        }
        else if (isChunk (id, "smpl"))
        {
            readSampleChunk (body, size);
        }
        else if (isChunk (id, "cue "))
        {
            // Walked by its point count, not its size; the count is unsigned, so the walk
            // can only move forward.
            uint8_t count[4];
            if (!readAt (body, count, sizeof (count)))
                break;
            // Each cue point takes 24 bytes, so 2 points put next at body + 52.
            next = body + 4 + uint64_t (littleEndian32 (count)) * 24;
            mayHavePad = false;
        }

        // Writers disagree on padding odd chunks ("inst" of 7 bytes is the common one); no
        // chunk id starts with a zero byte.
        if (mayHavePad && next < fileBytes)
        {
            uint8_t pad = 1;
            // The pad byte is skipped only when it really reads as zero.
            if (readAt (next, &pad, 1) && pad == 0)
                ++next;
        }

        position = next;
    }

    const bool knownDepth =
        bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32;
    // The alignment must match exactly; 24-bit stereo needs 6.
    if (!formatSeen || !dataSeen || !knownDepth || numChannels < 1 || sampleRate <= 0 ||
        blockAlign != uint64_t (numChannels) * uint64_t (bytesPerSample))
        return false;

    // A "data" chunk that claims more than the file holds is cut: 600 bytes left after dataOffset
    // at blockAlign 4 give 150 frames. dataOffset never exceeds fileBytes, because every chunk
    // header lay inside the file.
    numFrames = std::min (dataBytes, fileBytes - dataOffset) / blockAlign;
    if (numFrames == 0)
        return false;

    // A loop that is empty or reaches past the last frame is dropped as a whole.
    if (loopSeen && !(0 <= loopStart && loopStart < loopEnd && uint64_t (loopEnd) <= numFrames))
    {
        loopSeen = false;
        loopStart = 0;
        loopEnd = 0;
    }
    return true;
}

void MWaveFile::readSampleChunk (uint64_t position, uint32_t size)
{
    // A "smpl" chunk has a 36-byte fixed part, the loop count at byte 28, then 24-byte loop
    // records that hold start and end at bytes 8 and 12.
    constexpr uint32_t fixedBytes = 36;
    constexpr uint32_t loopBytes = 24;

    uint8_t fixed[fixedBytes];
    if (size < fixedBytes || !readAt (position, fixed, fixedBytes))
        return;

    sampleChunkSeen = true;
    rootKey = fixed[12]; // low byte of the MIDI unity note
    // A later "smpl" chunk replaces any loop taken from an earlier one.
    loopSeen = false;
    loopStart = 0;
    loopEnd = 0;

    // Only the first loop counts, and only when the chunk really holds it.
    uint8_t loop[loopBytes];
    if (littleEndian32 (fixed + 28) != 0 && size >= fixedBytes + loopBytes &&
        readAt (position + fixedBytes, loop, loopBytes))
    {
        loopSeen = true;
        loopStart = int32_t (littleEndian32 (loop + 8));
        loopEnd = int32_t (littleEndian32 (loop + 12));
    }
}

void MWaveFile::seekFrame (uint64_t frame)
{
    if (!opened)
        return;
    // A frame past the end clamps to numFrames, so the following reads return 0 frames.
    nextFrame = std::min (frame, numFrames);
    fseeko (stream, off_t (dataOffset + nextFrame * blockAlign), SEEK_SET);
}

template <typename Sample, typename Convert>
uint64_t MWaveFile::readConverted (Sample* destination, uint64_t frames, Convert convert)
{
    const MConversionScratch lease;
    uint8_t* scratch = lease.get();
    // Without scratch memory nothing is read, and the caller's nextFrame stays put.
    if (scratch == nullptr)
        return 0;

    // Each piece holds whole frames only.
    const uint64_t framesPerPiece = kScratchBytes / blockAlign;
    const auto valuesPerFrame = uint64_t (numChannels);
    const auto sampleBytes = size_t (bytesPerSample);

    uint64_t done = 0;
    while (done < frames)
    {
        const uint64_t wanted = std::min (frames - done, framesPerPiece);
        // fread counts whole blocks, so a partial frame at the end of the file is not returned.
        const uint64_t got = std::fread (scratch, size_t (blockAlign), size_t (wanted), stream);

        const uint8_t* raw = scratch;
        Sample* out = destination + done * valuesPerFrame;
        for (uint64_t i = 0; i < got * valuesPerFrame; ++i, raw += sampleBytes)
            out[i] = convert (raw);

        done += got;
        // A short read means the file ended; the frames read so far are returned.
        if (got < wanted)
            break;
    }
    return done;
}

uint64_t MWaveFile::readInt16 (int16_t* destination, uint64_t frames)
{
    if (stream == nullptr || destination == nullptr)
        return 0;
    // nextFrame never exceeds numFrames, because seekFrame clamps it and every read is limited to
    // the frames left, so this cannot underflow.
    frames = std::min (frames, numFrames - nextFrame);

    uint64_t got = 0;
    switch (bytesPerSample)
    {
        case 1:
            got = readConverted (destination, frames,
                                 [] (const uint8_t* b) { return int16_t (decode8 (b) * 256); });
            break;
        case 2:
            // blockAlign is channels * 2, so the file frames already have the caller's layout.
            got = std::fread (destination, size_t (blockAlign), size_t (frames), stream);
            break;
        case 3:
            got = readConverted (destination, frames,
                                 [] (const uint8_t* b) { return int16_t (decode24 (b) / 256); });
            break;
        case 4:
            // Division truncates toward zero, like the 24-bit case.
            got = readConverted (destination, frames,
                                 [] (const uint8_t* b) { return int16_t (decode32 (b) / 65'536); });
            break;
        // bytesPerSample is 0 when no format was accepted, and then nothing is read.
        default:
            break;
    }
    // Advanced by the frames actually read, so it keeps matching the stream position.
    nextFrame += got;
    return got;
}

uint64_t MWaveFile::readFloat (float* destination, uint64_t frames)
{
    if (stream == nullptr || destination == nullptr)
        return 0;
    frames = std::min (frames, numFrames - nextFrame);

    uint64_t got = 0;
    switch (bytesPerSample)
    {
        case 1:
            got = readConverted (destination, frames,
                                 [] (const uint8_t* b) { return float (decode8 (b)) / 128.0f; });
            break;
        case 2:
            got = readConverted (destination, frames,
                                 [] (const uint8_t* b) { return float (decode16 (b)) / 32'768.0f; });
            break;
        case 3:
            got = readConverted (destination, frames,
                                 [] (const uint8_t* b) { return float (decode24 (b)) / 8'388'608.0f; });
            break;
        case 4:
            // In double: a float cannot hold every 32-bit value before the scaling.
            got = readConverted (destination, frames,
                                 [] (const uint8_t* b)
                                 { return float (double (decode32 (b)) / 2'147'483'648.0); });
            break;
        default:
            break;
    }
    nextFrame += got;
    return got;
}
