/*
 * Serializes RIFF/WAVE files into a byte vector. Each chunk method encodes its body with
 * little-endian helpers and passes it to chunk, which appends id, size and body to one growing
 * buffer. bytes wraps that buffer in the RIFF header, and save writes the result out, so the file
 * follows the order of the calls.
 */
#include "WaveFileWriter.h"

#include <fstream>
#include <stdexcept>

namespace
{
// Little-endian, low byte first, so 0x1234 becomes 34 12; put32 writes the low half before the
// high half.
void put16 (std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back (uint8_t (value));
    out.push_back (uint8_t (value >> 8));
}

void put32 (std::vector<uint8_t>& out, uint32_t value)
{
    put16 (out, value & 0xFFFF);
    put16 (out, value >> 16);
}

void putId (std::vector<uint8_t>& out, const std::string& id)
{
    if (id.size() != 4)
        throw std::invalid_argument ("a chunk id has four characters");
    out.insert (out.end(), id.begin(), id.end());
}
} // namespace

WaveFileWriter WaveFileWriter::pcm (uint16_t channels, uint16_t bitsPerSample,
                                    const std::vector<int32_t>& samples, uint32_t sampleRate)
{
    WaveFileWriter writer;
    writer.format (channels, bitsPerSample, sampleRate).data (bitsPerSample, samples);
    return writer;
}

std::vector<uint8_t> WaveFileWriter::packSamples (uint16_t bitsPerSample, const std::vector<int32_t>& samples)
{
    std::vector<uint8_t> out;
    // Each sample keeps its lowest bits/8 bytes, low byte first: at 16 bits, -1 becomes FF FF and
    // 0x12345 becomes 45 23. A width that is not a multiple of 8 is rounded down.
    const int bytes = bitsPerSample / 8;
    for (int32_t sample : samples)
        for (int i = 0; i < bytes; ++i)
            out.push_back (uint8_t (uint32_t (sample) >> (8 * i)));
    return out;
}

WaveFileWriter& WaveFileWriter::format (const Format& f)
{
    // Two channels of 24 bits give a block of 6 bytes and a byte rate of 44,100 x 6 = 264,600.
    const uint16_t blockAlign = f.blockAlign.value_or (uint16_t (f.channels * f.bitsPerSample / 8));
    std::vector<uint8_t> body;
    put16 (body, f.formatTag);
    put16 (body, f.channels);
    put32 (body, f.sampleRate);
    put32 (body, f.sampleRate * blockAlign);
    put16 (body, blockAlign);
    put16 (body, f.bitsPerSample);
    // Cutting or padding after the fields are written lets a test shorten the chunk below these 16
    // bytes or extend it with zeros.
    body.resize (f.chunkBytes, 0);
    return chunk ("fmt ", body);
}

WaveFileWriter& WaveFileWriter::format (uint16_t channels, uint16_t bitsPerSample, uint32_t sampleRate)
{
    Format f;
    f.channels = channels;
    f.bitsPerSample = bitsPerSample;
    f.sampleRate = sampleRate;
    return format (f);
}

WaveFileWriter& WaveFileWriter::data (uint16_t bitsPerSample, const std::vector<int32_t>& samples,
                                      bool padByte)
{
    return chunk ("data", packSamples (bitsPerSample, samples), padByte);
}

WaveFileWriter& WaveFileWriter::sampler (uint8_t unityNote, const std::vector<Loop>& loops,
                                         std::optional<uint32_t> declaredLoops)
{
    std::vector<uint8_t> body;
    put32 (body, 0);      // manufacturer
    put32 (body, 0);      // product
    // 1,000,000,000 / 44,100 rounded; it is written whatever rate was given to format.
    put32 (body, 22'676); // sample period, ns
    put32 (body, unityNote);
    put32 (body, 0); // pitch fraction
    put32 (body, 0); // SMPTE format
    put32 (body, 0); // SMPTE offset
    put32 (body, declaredLoops.value_or (uint32_t (loops.size())));
    put32 (body, 0); // sampler data bytes
    for (size_t i = 0; i < loops.size(); ++i)
    {
        put32 (body, uint32_t (i)); // cue point id
        put32 (body, 0);            // forward loop
        put32 (body, uint32_t (loops[i].start));
        put32 (body, uint32_t (loops[i].end));
        put32 (body, 0); // fraction
        put32 (body, 0); // play count: endless
    }
    return chunk ("smpl", body);
}

WaveFileWriter& WaveFileWriter::cue (uint32_t declaredPoints, uint32_t writtenPoints)
{
    std::vector<uint8_t> body;
    put32 (body, declaredPoints);
    // Points get ids from 1 and sample offsets 0, 100, 200 and so on; writtenPoints may differ
    // from declaredPoints.
    for (uint32_t i = 0; i < writtenPoints; ++i)
    {
        put32 (body, i + 1); // id
        put32 (body, 0);     // play order position
        putId (body, "data");
        put32 (body, 0); // chunk start
        put32 (body, 0); // block start
        put32 (body, i * 100);
    }
    return chunk ("cue ", body);
}

WaveFileWriter& WaveFileWriter::instrument (bool padByte)
{
    // Unshifted note 60, no fine tune or gain, every note, velocities 1 to 127.
    return chunk ("inst", {60, 0, 0, 0, 127, 1, 127}, padByte);
}

WaveFileWriter& WaveFileWriter::chunk (const std::string& id, const std::vector<uint8_t>& body, bool padByte,
                                       std::optional<uint32_t> sizeField)
{
    putId (chunks, id);
    // The size field counts the body only, never the pad byte, unless sizeField overrides it.
    put32 (chunks, sizeField.value_or (uint32_t (body.size())));
    chunks.insert (chunks.end(), body.begin(), body.end());
    if (padByte && body.size() % 2 != 0)
        chunks.push_back (0);
    return *this;
}

WaveFileWriter& WaveFileWriter::riffSize (uint32_t sizeField)
{
    riffSizeField = sizeField;
    return *this;
}

std::vector<uint8_t> WaveFileWriter::bytes() const
{
    std::vector<uint8_t> out;
    putId (out, "RIFF");
    // The 4 covers the WAVE id; pad bytes are already in chunks, so they are counted too.
    put32 (out, riffSizeField.value_or (uint32_t (4 + chunks.size())));
    putId (out, "WAVE");
    out.insert (out.end(), chunks.begin(), chunks.end());
    return out;
}

void WaveFileWriter::save (const std::string& path) const
{
    const auto content = bytes();
    std::ofstream file (path, std::ios::binary | std::ios::trunc);
    file.write (reinterpret_cast<const char*> (content.data()), std::streamsize (content.size()));
    // The stream state is checked after the write, so a failed open and a failed write both throw.
    if (!file)
        throw std::runtime_error ("cannot write " + path);
}
