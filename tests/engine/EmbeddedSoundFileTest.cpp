/*
 * Tests MEmbeddedSoundFile, which reads raw sample data stored at a given offset inside a larger
 * file, and the writeRaw method that MWaveFile and MEmbeddedSoundFile both offer through
 * MSoundFile. Test data is built byte by byte with put32 and embeddedBlock: a 24-byte
 * little-endian header followed by interleaved samples. The data is written to a temporary file
 * and read back through a FILE stream that the test owns and passes to open. The cases cover which
 * headers open, 16-bit and float reads and their conversion, reads that stop at the last frame, a
 * position kept per reader on a shared stream, offsets past 4 GiB, and writeRaw round trips and
 * refusals.
 */
#include "MEmbeddedSoundFile.h"
#include "MWaveFile.h"
#include "TemporaryFolder.h"
#include "WaveFileWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <random>
#include <unistd.h>

namespace
{
using Bytes = std::vector<uint8_t>;
using Stream = std::unique_ptr<std::FILE, decltype (&std::fclose)>;

// Appends the value least significant byte first, the order of every header field.
void put32 (Bytes& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back (uint8_t (value >> (8 * i)));
}

// An embedded block built byte by byte: the header, then whatever data is given.
Bytes embeddedBlock (int32_t bytesPerSample, int32_t sampleRate, int32_t channels, int64_t frames,
                     const Bytes& data)
{
    // Header layout: bytes per sample, rate, channels, a zero word, then the 64-bit frame count as
    // its low and high 32-bit halves, 24 bytes in all; negative arguments are stored as their
    // two's-complement bits, so -1 frames becomes all ones.
    Bytes out;
    put32 (out, uint32_t (bytesPerSample));
    put32 (out, uint32_t (sampleRate));
    put32 (out, uint32_t (channels));
    put32 (out, 0);
    put32 (out, uint32_t (uint64_t (frames)));
    put32 (out, uint32_t (uint64_t (frames) >> 32));
    // The data is appended as given, so its length need not match the header; the tests use this
    // for short blocks.
    out.insert (out.end(), data.begin(), data.end());
    return out;
}

Bytes bytesOf (const std::vector<int16_t>& values)
{
    Bytes out;
    for (int16_t v : values)
    {
        // Low byte then high byte, e.g. -2 becomes 0xFE, 0xFF.
        out.push_back (uint8_t (uint16_t (v)));
        out.push_back (uint8_t (uint16_t (v) >> 8));
    }
    return out;
}

Bytes bytesOf (const std::vector<float>& values)
{
    Bytes out (values.size() * 4);
    // Copies each float's bytes as they are in memory, so NaN and infinity patterns reach the file
    // unchanged.
    std::memcpy (out.data(), values.data(), out.size());
    return out;
}

Bytes operator+ (Bytes a, const Bytes& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

std::vector<int16_t> testInt16Values (size_t count)
{
    // Starts with the 16-bit extremes and values around zero, then fills up from a fixed seed so
    // every run sees the same data; resize cuts the list when fewer than eight are asked for.
    std::vector<int16_t> values = {-32'768, 32'767, -1, 0, 1, -2, 2, 16'384};
    std::mt19937 random (7);
    std::uniform_int_distribution<int> any (-32'768, 32'767);
    while (values.size() < count)
        values.push_back (int16_t (any (random)));
    values.resize (count);
    return values;
}

class EmbeddedSoundFileTest : public ::testing::Test
{
protected:
    // Writes the bytes to a file of its own and opens it for reading.
    Stream streamOf (const Bytes& content)
    {
        // The counter gives each call its own file, so streams from earlier calls in the same test
        // stay valid.
        const auto path = folder.file ("instrument" + std::to_string (++files) + ".hlx");
        std::FILE* out = std::fopen (path.c_str(), "wb");
        EXPECT_NE (out, nullptr);
        std::fwrite (content.data(), 1, content.size(), out);
        std::fclose (out);
        // Reopened read-only; the returned Stream owns it and calls fclose when it goes out of
        // scope.
        return {std::fopen (path.c_str(), "rb"), &std::fclose};
    }

    static Bytes contentOf (std::FILE* stream)
    {
        // Flush, then rewind, so bytes still buffered by a writer are read back from the start.
        std::fflush (stream);
        std::rewind (stream);
        Bytes content;
        for (int c = std::fgetc (stream); c != EOF; c = std::fgetc (stream))
            content.push_back (uint8_t (c));
        return content;
    }

    Stream writable()
    {
        // w+b lets writeRaw write to the stream and contentOf then read the same stream back.
        return {std::fopen (folder.file ("written" + std::to_string (++files) + ".bin").c_str(), "w+b"),
                &std::fclose};
    }

    TemporaryFolder folder;
    int files = 0;
};

TEST_F (EmbeddedSoundFileTest, OpensOnlyPlayableHeadersWithTheirData)
{
    // The header is read at offset 13, not 0, so open must seek to the given offset.
    const Bytes prefix (13, 0xAB); // the reader's bytes before the sample
    struct Case
    {
        const char* name;
        Bytes content;
        int64_t offset;
        bool opens;
    };
    // Only the first two cases open: 2 or 4 bytes per sample, one or two channels, a positive rate
    // and frame count, and all the data present. "Data one byte short" needs 10 × 2 × 2 = 40 bytes
    // but has 39; "frames overflowing" needs 2^61 × 2 × 4 = 2^64 bytes, which wraps in 64 bits;
    // "header cut" has only 20 bytes after the filler, fewer than 24.
    const Case cases[] = {
        {"16-bit mono", prefix + embeddedBlock (2, 44'100, 1, 10, Bytes (20, 1)), 13, true},
        {"float stereo", prefix + embeddedBlock (4, 48'000, 2, 10, Bytes (80, 0)), 13, true},
        {"3 bytes per sample", prefix + embeddedBlock (3, 44'100, 1, 10, Bytes (30, 1)), 13, false},
        {"8 bytes per sample", prefix + embeddedBlock (8, 44'100, 1, 10, Bytes (80, 1)), 13, false},
        {"no channels", prefix + embeddedBlock (2, 44'100, 0, 10, Bytes (40, 1)), 13, false},
        {"3 channels", prefix + embeddedBlock (2, 44'100, 3, 10, Bytes (60, 1)), 13, false},
        {"rate 0", prefix + embeddedBlock (2, 0, 1, 10, Bytes (20, 1)), 13, false},
        {"negative rate", prefix + embeddedBlock (2, -44'100, 1, 10, Bytes (20, 1)), 13, false},
        {"no frames", prefix + embeddedBlock (2, 44'100, 1, 0, {}), 13, false},
        {"negative frames", prefix + embeddedBlock (2, 44'100, 1, -1, Bytes (20, 1)), 13, false},
        {"data one byte short", prefix + embeddedBlock (2, 44'100, 2, 10, Bytes (39, 1)), 13, false},
        {"frames overflowing 64 bits",
         prefix + embeddedBlock (4, 44'100, 2, int64_t (1) << 61, Bytes (64, 1)), 13, false},
        {"header cut", prefix + Bytes (20, 2), 13, false},
        {"offset past the end", prefix + embeddedBlock (2, 44'100, 1, 1, Bytes (2, 1)), 1'000, false},
        {"negative offset", embeddedBlock (2, 44'100, 1, 1, Bytes (2, 1)), -1, false},
        {"largest offset", embeddedBlock (2, 44'100, 1, 1, Bytes (2, 1)), std::numeric_limits<int64_t>::max(),
         false},
    };
    for (const auto& c : cases)
    {
        auto stream = streamOf (c.content);
        MEmbeddedSoundFile file;
        // The name argument plays no part here; isOpen must agree with what open returned.
        EXPECT_EQ (file.open ("ignored", stream.get(), c.offset), c.opens) << c.name;
        EXPECT_EQ (file.isOpen(), c.opens) << c.name;
    }

    MEmbeddedSoundFile file;
    // A null stream is refused even at offset 0.
    EXPECT_FALSE (file.open ("", nullptr, 0));
}

TEST_F (EmbeddedSoundFileTest, SixteenBitDataReadsInBothKinds)
{
    for (int32_t channels : {1, 2})
    {
        SCOPED_TRACE (testing::Message() << channels << " channel(s)");
        const auto values = testInt16Values (40);
        // 40 values make 40 mono frames or 20 stereo frames.
        const int64_t frames = int64_t (values.size()) / channels;
        auto stream = streamOf (Bytes (5, 0) + embeddedBlock (2, 22'050, channels, frames, bytesOf (values)));

        MEmbeddedSoundFile file;
        ASSERT_TRUE (file.open ("", stream.get(), 5));
        EXPECT_EQ (file.getSampleRate(), 22'050);
        EXPECT_EQ (file.getNumChannels(), channels);
        EXPECT_EQ (file.getNumFrames(), uint64_t (frames));
        EXPECT_EQ (file.getBytesPerSample(), 2);

        std::vector<int16_t> asInt16 (values.size());
        std::vector<float> asFloat (values.size());
        // Both reads start at frame 0 and count in frames, not values, so each must return every
        // frame.
        file.seekFrame (0);
        ASSERT_EQ (file.readInt16 (asInt16.data(), uint64_t (frames)), uint64_t (frames));
        file.seekFrame (0);
        ASSERT_EQ (file.readFloat (asFloat.data(), uint64_t (frames)), uint64_t (frames));

        EXPECT_EQ (asInt16, values);
        for (size_t i = 0; i < values.size(); ++i)
        {
            // The float form is the 16-bit value over 32,768, so -32,768 reads as exactly -1.0 and
            // 32,767 as just below 1.0.
            EXPECT_EQ (asFloat[i], float (values[i]) / 32'768.0f);
            EXPECT_EQ (float (asInt16[i]) / 32'768.0f, asFloat[i]);
        }
    }
}

TEST_F (EmbeddedSoundFileTest, FloatDataReadsAsStoredAndNotAs16Bit)
{
    const float infinity = std::numeric_limits<float>::infinity();
    // Four stereo frames, including NaN and both infinities.
    const std::vector<float> stored = {0.5f,     -0.25f,    1.5f,  std::nanf (""),
                                       infinity, -infinity, -1.0f, 0.125f};
    auto stream = streamOf (embeddedBlock (4, 96'000, 2, 4, bytesOf (stored)));

    MEmbeddedSoundFile file;
    ASSERT_TRUE (file.open ("", stream.get(), 0));
    std::vector<float> asFloat (8, 9.0f);
    ASSERT_EQ (file.readFloat (asFloat.data(), 4), 4u);
    // Finite values come back unchanged, even 1.5 beyond full scale, while NaN and the infinities
    // read as 0.
    EXPECT_EQ (asFloat, (std::vector<float>{0.5f, -0.25f, 1.5f, 0.0f, 0.0f, 0.0f, -1.0f, 0.125f}));

    std::vector<int16_t> asInt16 (8, 9);
    file.seekFrame (0);
    // Float data has no 16-bit reading: zero frames are read and the buffer keeps its 9s.
    EXPECT_EQ (file.readInt16 (asInt16.data(), 4), 0u);
    EXPECT_EQ (asInt16, std::vector<int16_t> (8, 9));
}

// The next sample's data follows in the file; none of it may show up in a read.
TEST_F (EmbeddedSoundFileTest, ReadsStopAtTheSamplesLastFrame)
{
    for (int32_t channels : {1, 2})
        for (int32_t bytesPerSample : {2, 4})
        {
            SCOPED_TRACE (testing::Message() << channels << " channel(s), " << bytesPerSample << " bytes");
            // Ten frames of 0x11 bytes with a second block of 0x22 bytes right behind them, so any
            // read past frame 10 would bring in values that are not 0.
            const Bytes data (size_t (10 * channels * bytesPerSample), 0x11);
            const Bytes next =
                embeddedBlock (bytesPerSample, 44'100, channels, 10, Bytes (data.size(), 0x22));
            auto stream = streamOf (embeddedBlock (bytesPerSample, 44'100, channels, 10, data) + next);

            MEmbeddedSoundFile file;
            ASSERT_TRUE (file.open ("", stream.get(), 0));
            std::vector<float> head (size_t (20 * channels), 0.0f);
            file.seekFrame (0);
            // 20 frames are asked for and 10 return, and every value past the tenth frame stays at
            // its initial 0.
            ASSERT_EQ (file.readFloat (head.data(), 20), 10u);
            for (size_t i = 0; i < head.size(); ++i)
                EXPECT_EQ (head[i] == 0.0f, i >= size_t (10 * channels)) << "value " << i;

            // From frame 7 only 3 frames remain; at frame 10 and at a position of 2^63 nothing is
            // read.
            file.seekFrame (7);
            EXPECT_EQ (file.readFloat (head.data(), 20), 3u);
            file.seekFrame (10);
            EXPECT_EQ (file.readFloat (head.data(), 20), 0u);
            file.seekFrame (uint64_t (1) << 63);
            EXPECT_EQ (file.readFloat (head.data(), 20), 0u);

            if (bytesPerSample == 2)
            {
                std::vector<int16_t> asInt16 (size_t (20 * channels), 0);
                file.seekFrame (0);
                ASSERT_EQ (file.readInt16 (asInt16.data(), 20), 10u);
                // Two 0x11 bytes read as a little-endian 16-bit value give 0x1111; the next slot
                // is still 0.
                EXPECT_EQ (asInt16[size_t (10 * channels - 1)], 0x1111);
                EXPECT_EQ (asInt16[size_t (10 * channels)], 0);
            }
        }
}

TEST_F (EmbeddedSoundFileTest, FileSizeCountsChannels)
{
    struct Case
    {
        int32_t bytesPerSample, channels;
        uint64_t expected;
    };
    // The size is the 24-byte header plus frames × channels × bytes per sample: 24 + 10 × 1 × 2 =
    // 44, up to 24 + 10 × 2 × 4 = 104.
    for (const auto& c : {Case{2, 1, 44}, Case{2, 2, 64}, Case{4, 1, 64}, Case{4, 2, 104}})
    {
        auto stream = streamOf (embeddedBlock (c.bytesPerSample, 44'100, c.channels, 10,
                                               Bytes (size_t (10 * c.channels * c.bytesPerSample), 0)));
        MEmbeddedSoundFile file;
        ASSERT_TRUE (file.open ("", stream.get(), 0));
        EXPECT_EQ (file.getFileSize(), c.expected);
    }
}

// 100,000 stereo 16-bit frames converted to floats take two pieces of the scratch area.
TEST_F (EmbeddedSoundFileTest, LongFloatReadOf16BitDataCrossesPieces)
{
    constexpr uint64_t frames = 100'000;
    // 200,000 interleaved values, two per frame.
    const auto values = testInt16Values (2 * frames);
    auto stream = streamOf (embeddedBlock (2, 44'100, 2, int64_t (frames), bytesOf (values)));

    MEmbeddedSoundFile file;
    ASSERT_TRUE (file.open ("", stream.get(), 0));
    std::vector<float> asFloat (2 * frames);
    // Starting at frame 1, 99,999 frames remain, and output value i must equal input value i + 2,
    // one stereo frame further on.
    file.seekFrame (1);
    ASSERT_EQ (file.readFloat (asFloat.data(), frames), frames - 1);
    for (uint64_t i = 0; i < 2 * (frames - 1); ++i)
        ASSERT_EQ (asFloat[i], float (values[i + 2]) / 32'768.0f) << "value " << i;
}

// Samples of one instrument share its stream; each keeps its own position, and the file
// reader's position is left alone.
TEST_F (EmbeddedSoundFileTest, SamplesSharingAStreamKeepTheirOwnPositions)
{
    const std::vector<int16_t> first = {1, 2, 3, 4};
    const std::vector<int16_t> second = {-1, -2, -3, -4, -5, -6};
    const Bytes firstBlock = embeddedBlock (2, 44'100, 1, 4, bytesOf (first));
    auto stream = streamOf (firstBlock + embeddedBlock (2, 44'100, 1, 6, bytesOf (second)));
    // The shared stream is left at byte 3 before either reader opens; it must still be there after
    // all the reads.
    std::fseek (stream.get(), 3, SEEK_SET);

    MEmbeddedSoundFile a, b;
    ASSERT_TRUE (a.open ("", stream.get(), 0));
    // The second block starts right after the first: 24 + 4 × 2 = 32 bytes in.
    ASSERT_TRUE (b.open ("", stream.get(), int64_t (firstBlock.size())));
    a.seekFrame (1);
    b.seekFrame (4);

    int16_t values[2] = {};
    // Calls alternate between the two readers, so each must go back to its own position rather
    // than use the stream's.
    ASSERT_EQ (b.readInt16 (values, 1), 1u);
    EXPECT_EQ (values[0], -5);
    ASSERT_EQ (a.readInt16 (values, 2), 2u);
    EXPECT_EQ (values[0], 2);
    EXPECT_EQ (values[1], 3);
    // b is now at frame 5, the last of six, so only one frame comes back.
    ASSERT_EQ (b.readInt16 (values, 2), 1u);
    EXPECT_EQ (values[0], -6);
    EXPECT_EQ (std::ftell (stream.get()), 3);
}

// A sparse file holding more than 4 GiB of float data: the frame past 4 GiB is found there,
// not at its position modulo 2^32.
TEST_F (EmbeddedSoundFileTest, FramesPast4GiBAreFound)
{
    // 2^29 + 16 stereo float frames of 8 bytes each make just over 4 GiB of data.
    const int64_t frames = (int64_t (1) << 29) + 16; // 8 bytes per stereo float frame
    const auto path = folder.file ("large.hlx");
    const int descriptor = ::open (path.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
    ASSERT_GE (descriptor, 0);
    const Bytes header = embeddedBlock (4, 44'100, 2, frames, {});
    const float far[2] = {0.75f, -0.75f};
    const float wrapped[2] = {0.25f, -0.25f};
    // Frame 2^29 + 3 starts at byte 24 + 2^32 + 24; taken modulo 2^32 that is byte 48, frame 3's
    // place. Different values are written there, so an offset cut to 32 bits would read 0.25
    // instead of 0.75.
    const off_t farFrame = (off_t (1) << 29) + 3;
    // ftruncate sets the full length without writing any data, so the file stays sparse and only
    // the header and the two frames take space.
    bool written = ::ftruncate (descriptor, off_t (24 + frames * 8)) == 0 &&
                   ::pwrite (descriptor, header.data(), header.size(), 0) == ssize_t (header.size()) &&
                   ::pwrite (descriptor, far, sizeof (far), 24 + farFrame * 8) == ssize_t (sizeof (far)) &&
                   ::pwrite (descriptor, wrapped, sizeof (wrapped), 24 + 3 * 8) == ssize_t (sizeof (wrapped));
    ::close (descriptor);
    // The descriptor is closed before the assert, so it is released even when a write failed.
    ASSERT_TRUE (written);

    Stream stream (std::fopen (path.c_str(), "rb"), &std::fclose);
    MEmbeddedSoundFile file;
    ASSERT_TRUE (file.open ("", stream.get(), 0));
    // 24 + 8 × (2^29 + 16) bytes, beyond the 32-bit range.
    EXPECT_EQ (file.getFileSize(), uint64_t (24 + frames * 8));

    float frame[2] = {};
    file.seekFrame (uint64_t (farFrame));
    ASSERT_EQ (file.readFloat (frame, 1), 1u);
    EXPECT_EQ (frame[0], 0.75f);
    EXPECT_EQ (frame[1], -0.75f);
}

TEST_F (EmbeddedSoundFileTest, WriteRawOfAWaveRoundTrips)
{
    std::vector<int32_t> samples (2 * 1'000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int32_t ((i * 2'654'435'761u) % (1u << 24)) - (1 << 23);
    const auto path = folder.file ("source.wav");
    WaveFileWriter::pcm (2, 24, samples, 32'000).save (path);

    MWaveFile source;
    ASSERT_TRUE (source.open (path, nullptr, 0));
    std::vector<int16_t> asInt16 (samples.size());
    std::vector<float> asFloat (samples.size());
    // The reference is what the wave reader itself gives in 16-bit and float form; writeRaw's
    // output is compared with these, not with the 24-bit source.
    ASSERT_EQ (source.readInt16 (asInt16.data(), 1'000), 1'000u);
    source.seekFrame (0);
    ASSERT_EQ (source.readFloat (asFloat.data(), 1'000), 1'000u);
    source.close();

    // Closed before, so opened for the write and closed again.
    auto as16 = writable();
    ASSERT_TRUE (source.writeRaw (as16.get(), 2));
    EXPECT_FALSE (source.isOpen());
    // The expected output is a whole embedded block at 32 kHz, two channels, 1,000 frames, with
    // the 16-bit data the reader gave.
    EXPECT_EQ (contentOf (as16.get()), embeddedBlock (2, 32'000, 2, 1'000, bytesOf (asInt16)));

    // Open before, so left open.
    ASSERT_TRUE (source.open (path, nullptr, 0));
    auto asFloats = writable();
    ASSERT_TRUE (source.writeRaw (asFloats.get(), 4));
    EXPECT_TRUE (source.isOpen());
    EXPECT_EQ (contentOf (asFloats.get()), embeddedBlock (4, 32'000, 2, 1'000, bytesOf (asFloat)));

    MEmbeddedSoundFile reopened;
    // The written stream is read back as embedded data at offset 0, so the output of writeRaw is
    // something open accepts.
    ASSERT_TRUE (reopened.open ("", as16.get(), 0));
    EXPECT_EQ (reopened.getSampleRate(), 32'000);
    EXPECT_EQ (reopened.getNumChannels(), 2);
    EXPECT_EQ (reopened.getNumFrames(), 1'000u);
    std::vector<int16_t> back (samples.size());
    ASSERT_EQ (reopened.readInt16 (back.data(), 1'000), 1'000u);
    EXPECT_EQ (back, asInt16);
}

TEST_F (EmbeddedSoundFileTest, WriteRawOfEmbeddedDataRoundTrips)
{
    const auto values = testInt16Values (30);
    const Bytes block = embeddedBlock (2, 44'100, 1, 30, bytesOf (values));
    // Seven filler bytes come before the block, which is opened at offset 7; the copy must hold
    // the block alone, without the filler.
    auto stream = streamOf (Bytes (7, 0) + block);
    MEmbeddedSoundFile source;
    ASSERT_TRUE (source.open ("", stream.get(), 7));

    auto same = writable();
    ASSERT_TRUE (source.writeRaw (same.get(), 2));
    // At the width it is stored in, the output is byte for byte the original block.
    EXPECT_EQ (contentOf (same.get()), block);

    std::vector<float> asFloat;
    for (int16_t v : values)
        asFloat.push_back (float (v) / 32'768.0f);
    auto converted = writable();
    ASSERT_TRUE (source.writeRaw (converted.get(), 4));
    EXPECT_EQ (contentOf (converted.get()), embeddedBlock (4, 44'100, 1, 30, bytesOf (asFloat)));
}

TEST_F (EmbeddedSoundFileTest, FailingWriteRawWritesNothing)
{
    const auto wavePath = folder.file ("good.wav");
    WaveFileWriter::pcm (1, 16, {1, 2, 3}).save (wavePath);
    MWaveFile good;
    ASSERT_TRUE (good.open (wavePath, nullptr, 0));
    MWaveFile missing;
    // The open is expected to fail and its result is not checked; what matters is that writeRaw
    // then fails.
    missing.open (folder.file ("missing.wav"), nullptr, 0);
    MEmbeddedSoundFile neverOpened;
    auto floatStream = streamOf (embeddedBlock (4, 44'100, 1, 2, bytesOf (std::vector<float>{0.5f, 0.25f})));
    MEmbeddedSoundFile floatData;
    ASSERT_TRUE (floatData.open ("", floatStream.get(), 0));

    struct Case
    {
        const char* name;
        MSoundFile& source;
        int32_t bytesPerSample;
    };
    // Each pairing is one writeRaw must refuse: a wave that does not open, widths other than 2 or
    // 4, an embedded reader that was never opened, and float data asked for as 16-bit.
    const Case cases[] = {
        {"a WAV that does not open", missing, 2}, {"3 bytes per sample", good, 3},
        {"0 bytes per sample", good, 0},          {"embedded data never opened", neverOpened, 4},
        {"float data as 16-bit", floatData, 2},
    };
    for (const auto& c : cases)
    {
        auto out = writable();
        EXPECT_FALSE (c.source.writeRaw (out.get(), c.bytesPerSample)) << c.name;
        // A refused write must leave the output empty, with not even a header.
        EXPECT_TRUE (contentOf (out.get()).empty()) << c.name;
    }
    // A null output stream is refused even for a source that is open.
    EXPECT_FALSE (good.writeRaw (nullptr, 2));
}
} // namespace
