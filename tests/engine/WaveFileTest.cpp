/*
 * Checks the WAV reader against files built byte by byte with WaveFileWriter in a temporary
 * folder. It covers conversion to 16-bit integers and floats at 8, 16, 24 and 32 bits, reads
 * across long files and past the end of the data chunk, the chunk walk over valid and malformed
 * headers, refusal of files that are not waves, and closing and reopening without leaking
 * descriptors. The last test covers the file name taken from a path. The helpers at the top give
 * each stored sample's expected value in closed form, so the reader is compared with arithmetic
 * rather than with itself. Every test writes through save, which returns the path that open then
 * takes.
 */
#include "MWaveFile.h"
#include "TemporaryFolder.h"
#include "WaveFileWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>

namespace
{
using Loop = WaveFileWriter::Loop;

// Closed forms of the two output kinds for a stored sample: 8-bit data is unsigned around 128,
// floats are full scale at 2^(bits - 1), 16-bit frames take the top 16 bits truncated toward zero.
double signedValue (uint16_t bits, int32_t stored)
{
    // Example: an 8-bit byte of 0 gives -128 and 255 gives 127, while 16-bit and deeper values are
    // already signed and pass through unchanged.
    return bits == 8 ? double (stored) - 128.0 : double (stored);
}

float expectedFloat (uint16_t bits, int32_t stored)
{
    // Dividing by 2^(bits - 1) makes 8-bit 255 give 127 / 128 and 24-bit -1 give -1 / 8,388,608;
    // the most negative stored value maps to exactly -1.
    return float (signedValue (bits, stored) / std::ldexp (1.0, bits - 1));
}

int16_t expectedInt16 (uint16_t bits, int32_t stored)
{
    // Scaling by 2^(16 - bits) then dropping the fraction turns 24-bit -257 into -1.0039 and then
    // -1, and -255 into -0.996 and then 0, while 8-bit 0 becomes -128 * 256 = -32,768.
    return int16_t (std::trunc (std::ldexp (signedValue (bits, stored), 16 - bits)));
}

// Both ends of the range, the values around zero and the steps where truncation matters,
// then seeded random values; a whole number of frames for two channels.
std::vector<int32_t> testSamples (uint16_t bits)
{
    std::vector<int32_t> samples;
    // Seeding with the depth keeps the random values the same on every run but different between
    // depths.
    std::mt19937 random (bits);
    if (bits == 8)
    {
        // Six fixed values plus 64 random ones make 70, an even count, so the stereo case divides
        // into whole frames.
        samples = {0, 1, 127, 128, 129, 255};
        std::uniform_int_distribution<int32_t> any (0, 255);
        for (int i = 0; i < 64; ++i)
            samples.push_back (any (random));
    }
    else
    {
        const auto low = int32_t (-std::ldexp (1.0, bits - 1));
        const auto high = int32_t (std::ldexp (1.0, bits - 1) - 1.0);
        // The step is 256 for 24 bits, 65,536 for 32 bits and 1 for 16 bits; the values one either
        // side of ±step fall on both sides of a truncation boundary.
        const int32_t step = int32_t (std::ldexp (1.0, bits - 16)); // one 16-bit step
        // Twelve fixed values plus 64 random ones make 76, again even.
        samples = {low, high, -1, 0, 1, -step, -step - 1, -step + 1, step - 1, step, step + 1, low + 1};
        std::uniform_int_distribution<int32_t> any (low, high);
        for (int i = 0; i < 64; ++i)
            samples.push_back (any (random));
    }
    return samples;
}

class WaveFileTest : public ::testing::Test
{
protected:
    std::string save (const WaveFileWriter& writer, const std::string& name = "sample.wav")
    {
        const auto path = folder.file (name);
        writer.save (path);
        return path;
    }

    static size_t openDescriptors()
    {
        // Counts the entries under /proc/self/fd, the process's open descriptors on Linux; the
        // iterator's own descriptor is included, but it is present in every count, so comparing
        // two counts is unaffected.
        return size_t (std::distance (std::filesystem::directory_iterator ("/proc/self/fd"),
                                      std::filesystem::directory_iterator{}));
    }

    TemporaryFolder folder;
};

TEST_F (WaveFileTest, EveryDepthAndChannelCountConvertsToBothKinds)
{
    for (uint16_t bits : {8, 16, 24, 32})
        for (uint16_t channels : {1, 2})
        {
            SCOPED_TRACE (testing::Message() << bits << "-bit, " << channels << " channel(s)");
            const auto samples = testSamples (bits);
            // Samples are interleaved with one value per channel in each frame, so 76 values give
            // 38 stereo frames.
            const uint64_t frames = samples.size() / channels;

            MWaveFile file;
            ASSERT_TRUE (
                file.open (save (WaveFileWriter::pcm (channels, bits, samples, 48'000)), nullptr, 0));
            EXPECT_EQ (file.getNumChannels(), channels);
            EXPECT_EQ (file.getSampleRate(), 48'000);
            EXPECT_EQ (file.getBytesPerSample(), bits / 8);
            EXPECT_EQ (file.getNumFrames(), frames);

            std::vector<int16_t> asInt16 (samples.size());
            std::vector<float> asFloat (samples.size());
            // Both reads start from frame 0 so the two kinds cover the same samples.
            file.seekFrame (0);
            ASSERT_EQ (file.readInt16 (asInt16.data(), frames), frames);
            file.seekFrame (0);
            ASSERT_EQ (file.readFloat (asFloat.data(), frames), frames);

            for (size_t i = 0; i < samples.size(); ++i)
            {
                SCOPED_TRACE (testing::Message() << "stored " << samples[i]);
                EXPECT_EQ (asInt16[i], expectedInt16 (bits, samples[i]));
                EXPECT_NEAR (asFloat[i], expectedFloat (bits, samples[i]), 1e-9);
                // At 8 and 16 bits no bits are dropped, so the 16-bit result over 32,768 must
                // equal the float exactly; deeper samples may differ by less than one 16-bit step
                // because of the truncation.
                const float fromInt16 = float (asInt16[i]) / 32'768.0f;
                if (bits <= 16)
                    EXPECT_EQ (fromInt16, asFloat[i]);
                else
                    EXPECT_LE (std::abs (double (fromInt16) - double (asFloat[i])), 1.0 / 32'768.0);
            }
        }
}

TEST_F (WaveFileTest, DeepSamplesTruncateTowardZeroInto16Bit)
{
    struct Case
    {
        uint16_t bits;
        int32_t stored;
        int16_t expected;
    };
    // Each row sits just inside or just outside one 16-bit step: at 24 bits -255 stays 0 and -256
    // reaches -1, at 32 bits the step is 65,536, and INT32_MIN gives -32,768.
    const Case cases[] = {
        {24, -1, 0},      {24, -255, 0},     {24, -256, -1},  {24, -257, -1},           {24, 257, 1},
        {32, -65'535, 0}, {32, -65'537, -1}, {32, 65'537, 1}, {32, INT32_MIN, -32'768},
    };
    for (const auto& c : cases)
    {
        MWaveFile file;
        ASSERT_TRUE (file.open (save (WaveFileWriter::pcm (1, c.bits, {c.stored})), nullptr, 0));
        // Starting from a value no case expects makes an unwritten output show.
        int16_t value = 12'345;
        ASSERT_EQ (file.readInt16 (&value, 1), 1u);
        EXPECT_EQ (value, c.expected) << c.bits << "-bit " << c.stored;
    }

    MWaveFile file;
    ASSERT_TRUE (file.open (save (WaveFileWriter::pcm (1, 24, {-1})), nullptr, 0));
    float value = 1.0f;
    ASSERT_EQ (file.readFloat (&value, 1), 1u);
    // This is -1 / 2^23, the smallest 24-bit magnitude, which the float keeps while the 16-bit
    // read drops it to 0.
    EXPECT_EQ (value, -1.0f / 8'388'608.0f);
}

TEST_F (WaveFileTest, StereoEightBitSilenceIsZeroInBothKinds)
{
    MWaveFile file;
    // In 8-bit data 128 is the midpoint, so twenty values of 128 make ten silent stereo frames;
    // the outputs start at 1 so that a skipped write fails the comparison.
    ASSERT_TRUE (file.open (save (WaveFileWriter::pcm (2, 8, std::vector<int32_t> (20, 128))), nullptr, 0));
    std::vector<int16_t> asInt16 (20, 1);
    std::vector<float> asFloat (20, 1.0f);
    EXPECT_EQ (file.readInt16 (asInt16.data(), 10), 10u);
    file.seekFrame (0);
    EXPECT_EQ (file.readFloat (asFloat.data(), 10), 10u);
    EXPECT_EQ (asInt16, std::vector<int16_t> (20, 0));
    EXPECT_EQ (asFloat, std::vector<float> (20, 0.0f));
}

// 100,000 stereo frames of 24 bits need three pieces of the scratch area (44,100 frames each);
// reads starting anywhere and of any length give the same frames as one whole read.
TEST_F (WaveFileTest, LongReadsCrossPiecesSeamlessly)
{
    constexpr uint64_t frames = 100'000;
    // The odd multiplier is invertible modulo 2^24, so all 200,000 indices get distinct values,
    // shifted by 2^23 into the signed 24-bit range.
    auto stored = [] (uint64_t index) { return int32_t ((index * 40'503u) % (1u << 24)) - (1 << 23); };
    std::vector<int32_t> samples (2 * frames);
    for (uint64_t i = 0; i < samples.size(); ++i)
        samples[i] = stored (i);

    MWaveFile file;
    ASSERT_TRUE (file.open (save (WaveFileWriter::pcm (2, 24, samples)), nullptr, 0));

    std::vector<float> whole (2 * frames);
    // Asking for five frames more than exist returns only the 100,000 present.
    ASSERT_EQ (file.readFloat (whole.data(), frames + 5), frames);
    for (uint64_t i = 0; i < samples.size(); ++i)
        ASSERT_EQ (whole[i], expectedFloat (24, samples[i])) << "value " << i;

    // Lengths of 44,101 and 66,150 need more than one 44,100-frame piece; expectedFrames cuts any
    // read that would pass the last frame, so 60,000 + 44,101 gives 40,000 frames and 44,099 +
    // 66,150 gives 55,901.
    for (uint64_t start : {uint64_t (0), uint64_t (1), uint64_t (44'099), uint64_t (60'000)})
        for (uint64_t length : {uint64_t (7), uint64_t (44'101), uint64_t (66'150)})
        {
            std::vector<int16_t> part (2 * length, 0);
            file.seekFrame (start);
            const uint64_t expectedFrames = std::min (length, frames - start);
            ASSERT_EQ (file.readInt16 (part.data(), length), expectedFrames);
            for (uint64_t i = 0; i < 2 * expectedFrames; ++i)
                ASSERT_EQ (part[i], expectedInt16 (24, samples[2 * start + i])) << start << "+" << i;
        }
}

TEST_F (WaveFileTest, SixteenBitStereoRequestOf100000FramesIsServedWhole)
{
    constexpr uint64_t frames = 100'000;
    std::vector<int32_t> samples (2 * frames);
    for (uint64_t i = 0; i < samples.size(); ++i)
        samples[i] = int32_t (i % 65'536) - 32'768;

    MWaveFile file;
    ASSERT_TRUE (file.open (save (WaveFileWriter::pcm (2, 16, samples)), nullptr, 0));
    std::vector<float> asFloat (2 * frames);
    // A single request for 100,000 frames, more than two 44,100-frame pieces, must return every
    // frame.
    ASSERT_EQ (file.readFloat (asFloat.data(), frames), frames);
    // Frame 66,150, one and a half pieces in, and the very last value check that the later parts
    // of the request were filled.
    EXPECT_EQ (asFloat[2 * 66'150], expectedFloat (16, samples[2 * 66'150]));
    EXPECT_EQ (asFloat.back(), expectedFloat (16, samples.back()));
}

// Expected state after open; a row that opens also reads its first sample.
struct WalkCase
{
    const char* name;
    WaveFileWriter writer;
    bool opens;
    // Rows whose file fails to open end after opens, so these fields keep their defaults, and the
    // test does not check them.
    uint64_t frames = 0;
    bool sampleChunk = false;
    bool loop = false;
    uint64_t loopStart = 0;
    uint64_t loopEnd = 0;
    uint8_t rootKey = 0;
};

std::vector<WalkCase> walkCases()
{
    const std::vector<int32_t> four = {100, 200, 300, 400};
    WaveFileWriter::Format fmt18;
    fmt18.chunkBytes = 18;
    WaveFileWriter::Format fmtShort;
    fmtShort.chunkBytes = 14;
    // Gives a file whose format chunk differs from a default Format only in the fields the lambda
    // sets, followed by four 16-bit samples.
    auto formatWith = [] (auto change)
    {
        WaveFileWriter::Format f;
        change (f);
        return WaveFileWriter().format (f).data (16, {100, 200, 300, 400});
    };
    // Twenty zero bytes, below the 36 a sampler chunk must have to be read.
    const std::vector<uint8_t> shortSampler (20, 0);
    const std::vector<uint8_t> oddBody = {1, 2, 3};

    std::vector<WalkCase> cases;
    cases.push_back ({"plain", WaveFileWriter::pcm (1, 16, four), true, 4});
    cases.push_back ({"fmt of 18 bytes", WaveFileWriter().format (fmt18).data (16, four), true, 4});
    cases.push_back ({"block align 0 taken from the format",
                      formatWith ([] (auto& f) { f.blockAlign = uint16_t (0); }), true, 4});
    cases.push_back ({"inst of 7 with its pad byte",
                      WaveFileWriter().format (1, 16).instrument (true).data (16, four), true, 4});
    cases.push_back ({"inst of 7 without its pad byte",
                      WaveFileWriter().format (1, 16).instrument (false).data (16, four), true, 4});
    cases.push_back ({"odd chunk with a pad byte",
                      WaveFileWriter().format (1, 16).chunk ("junk", oddBody, true).data (16, four), true,
                      4});
    cases.push_back ({"odd chunk without a pad byte",
                      WaveFileWriter().format (1, 16).chunk ("junk", oddBody, false).data (16, four), true,
                      4});
    // Three 8-bit samples give an odd data size, so the pad byte decides where the smpl chunk
    // begins; with and without the pad, the loop 0 to 2 and root key 60 must be found.
    cases.push_back ({"odd data with a pad byte, then smpl",
                      WaveFileWriter().format (1, 8).data (8, {1, 2, 3}, true).sampler (60, {{0, 2}}), true,
                      3, true, true, 0, 2, 60});
    cases.push_back ({"odd data without a pad byte, then smpl",
                      WaveFileWriter().format (1, 8).data (8, {1, 2, 3}, false).sampler (60, {{0, 2}}), true,
                      3, true, true, 0, 2, 60});
    cases.push_back ({"smpl with two loops gives the first",
                      WaveFileWriter::pcm (1, 16, four).sampler (72, {{1, 3}, {0, 4}}), true, 4, true, true,
                      1, 3, 72});
    cases.push_back ({"smpl with no loop", WaveFileWriter::pcm (1, 16, four).sampler (48, {}), true, 4, true,
                      false, 0, 0, 48});
    // A loop end equal to the frame count of 4 is kept, while 5 on the next row is dropped.
    cases.push_back ({"loop ending at the last frame",
                      WaveFileWriter::pcm (1, 16, four).sampler (60, {{0, 4}}), true, 4, true, true, 0, 4,
                      60});
    cases.push_back ({"loop ending past the frames is dropped",
                      WaveFileWriter::pcm (1, 16, four).sampler (60, {{0, 5}}), true, 4, true, false, 0, 0,
                      60});
    cases.push_back ({"empty loop is dropped", WaveFileWriter::pcm (1, 16, four).sampler (60, {{2, 2}}), true,
                      4, true, false, 0, 0, 60});
    cases.push_back ({"loop starting before 0 is dropped",
                      WaveFileWriter::pcm (1, 16, four).sampler (60, {{-1, 2}}), true, 4, true, false, 0, 0,
                      60});
    // The four 16-bit samples are counted as two stereo frames by the fmt chunk that comes after
    // them.
    cases.push_back ({"data before fmt", WaveFileWriter().data (16, four).format (2, 16), true, 2});
    // The next chunk's id would read as 16 bits per sample.
    cases.push_back (
        {"fmt under 16 bytes fails",
         WaveFileWriter().format (fmtShort).chunk (std::string ("\x10\0xx", 4), {}).data (16, four), false});
    cases.push_back ({"smpl under 36 bytes is skipped",
                      WaveFileWriter().format (1, 16).chunk ("smpl", shortSampler).data (16, four), true, 4});
    // The count field claims far more loops than the chunk holds; the reader must take the one
    // loop actually present.
    cases.push_back ({"smpl declaring 2^31 - 1 loops reads the one it holds",
                      WaveFileWriter().format (1, 16).sampler (60, {{1, 2}}, 0x7FFF'FFFFu).data (16, four),
                      true, 4, true, true, 1, 2, 60});
    // The bytes after the chunk would make a valid loop if they were read as one.
    const std::vector<uint8_t> loopLookalike = {1, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    cases.push_back (
        {"smpl declaring a loop it does not hold",
         WaveFileWriter().format (1, 16).sampler (60, {}, 1).chunk ("junk", loopLookalike).data (16, four),
         true, 4, true, false, 0, 0, 60});
    cases.push_back ({"cue walked by its count, not its size",
                      WaveFileWriter().format (1, 16).cue (2, 2).data (16, four), true, 4});
    cases.push_back ({"cue count of -1 after data ends the walk",
                      WaveFileWriter::pcm (1, 16, four).cue (0xFFFF'FFFFu, 0).chunk ("junk", {1, 2}), true,
                      4});
    cases.push_back ({"cue count of -1 before data walks past it",
                      WaveFileWriter().format (1, 16).cue (0xFFFF'FFFFu, 0).data (16, four), false});
    cases.push_back ({"chunk of size 0xFFFFFFFF after data",
                      WaveFileWriter::pcm (1, 16, four).chunk ("junk", {1, 2, 3, 4}, true, 0xFFFF'FFFFu),
                      true, 4});
    // The declared data size of 0x7FFFFFF0 bytes covers only eight real bytes, and the frame count
    // comes from the bytes present: four.
    cases.push_back ({"data size past the end counts the frames present",
                      WaveFileWriter().format (1, 16).chunk ("data", WaveFileWriter::packSamples (16, four),
                                                             true, 0x7FFF'FFF0u),
                      true, 4});
    // With two data chunks, the second one, holding two samples, sets the frame count.
    cases.push_back ({"last data chunk counts",
                      WaveFileWriter().format (1, 16).data (16, four).data (16, {1, 2}), true, 2});
    cases.push_back ({"RIFF size past the end of the file",
                      WaveFileWriter::pcm (1, 16, four).riffSize (100'000), true, 4});
    cases.push_back ({"RIFF size 4 holds no frames", WaveFileWriter::pcm (1, 16, four).riffSize (4), false});
    // The 4 covers the WAVE id and the 24 an 8-byte chunk header plus a 16-byte fmt body, so the
    // declared end falls before the data chunk.
    cases.push_back (
        {"RIFF size ending before data", WaveFileWriter::pcm (1, 16, four).riffSize (4 + 24), false});
    cases.push_back ({"float format", formatWith ([] (auto& f) { f.formatTag = 3; }), false});
    cases.push_back ({"extensible format", formatWith ([] (auto& f) { f.formatTag = 0xFFFE; }), false});
    cases.push_back ({"three channels", formatWith ([] (auto& f) { f.channels = 3; }), false});
    cases.push_back ({"no channels",
                      formatWith (
                          [] (auto& f)
                          {
                              f.channels = 0;
                              // Setting blockAlign to 2 leaves the channel count as the only wrong
                              // field.
                              f.blockAlign = uint16_t (2);
                          }),
                      false});
    cases.push_back ({"12 bits", formatWith ([] (auto& f) { f.bitsPerSample = 12; }), false});
    cases.push_back (
        {"block align unlike the format", formatWith ([] (auto& f) { f.blockAlign = uint16_t (4); }), false});
    cases.push_back ({"rate 0", formatWith ([] (auto& f) { f.sampleRate = 0; }), false});
    cases.push_back ({"rate above 2^31", formatWith ([] (auto& f) { f.sampleRate = 0x8000'0000u; }), false});
    cases.push_back ({"no fmt", WaveFileWriter().data (16, four), false});
    cases.push_back ({"no data", WaveFileWriter().format (1, 16), false});
    cases.push_back ({"empty data", WaveFileWriter().format (1, 16).data (16, {}), false});
    cases.push_back (
        {"data shorter than one frame", WaveFileWriter().format (2, 24).data (8, {1, 2, 3}), false});
    return cases;
}

TEST_F (WaveFileTest, ChunkWalk)
{
    for (const auto& c : walkCases())
    {
        SCOPED_TRACE (c.name);
        MWaveFile file;
        // An ASSERT here ends the whole test at the first row whose open result differs.
        ASSERT_EQ (file.open (save (c.writer), nullptr, 0), c.opens);
        EXPECT_EQ (file.isOpen(), c.opens);
        if (!c.opens)
        {
            // A failed open must leave nothing to read: no frames and a read that returns 0.
            int16_t value = 7;
            EXPECT_EQ (file.readInt16 (&value, 1), 0u);
            EXPECT_EQ (file.getNumFrames(), 0u);
            continue;
        }
        EXPECT_EQ (file.getNumFrames(), c.frames);
        EXPECT_EQ (file.hasSampleChunk(), c.sampleChunk);
        EXPECT_EQ (file.hasLoop(), c.loop);
        EXPECT_EQ (file.getLoopStart(), c.loopStart);
        EXPECT_EQ (file.getLoopEnd(), c.loopEnd);
        EXPECT_EQ (file.getRootKey(), c.rootKey);
    }
}

TEST_F (WaveFileTest, RefusesFilesThatAreNotWaves)
{
    const auto valid = WaveFileWriter::pcm (1, 16, {1, 2}).bytes();
    auto notRiff = valid;
    // These overwrite the first byte of the RIFF id and, at offset 11, the last byte of the WAVE
    // id.
    notRiff[0] = 'X';
    auto notWave = valid;
    notWave[11] = 'X';
    // The third entry keeps only the first 8 bytes, the RIFF id and size with no form type, and
    // the fourth is an empty file.
    const std::vector<std::vector<uint8_t>> contents = {
        notRiff, notWave, {valid.begin(), valid.begin() + 8}, {}};

    for (size_t i = 0; i < contents.size(); ++i)
    {
        const auto path = folder.file ("bad" + std::to_string (i) + ".wav");
        std::FILE* out = std::fopen (path.c_str(), "wb");
        ASSERT_NE (out, nullptr);
        if (! contents[i].empty()) // fwrite must not get the null data of an empty vector
            std::fwrite (contents[i].data(), 1, contents[i].size(), out);
        std::fclose (out);

        MWaveFile file;
        EXPECT_FALSE (file.open (path, nullptr, 0)) << "file " << i;
    }

    MWaveFile file;
    // A missing file, a directory and an empty path must all fail as well.
    EXPECT_FALSE (file.open (folder.file ("missing.wav"), nullptr, 0));
    EXPECT_FALSE (file.open (folder.path().string(), nullptr, 0));
    EXPECT_FALSE (file.open ("", nullptr, 0));
}

TEST_F (WaveFileTest, RiffSizeIsTheFileSize)
{
    MWaveFile file;
    // getFileSize reports the size set in the RIFF header, 1,000 here.
    ASSERT_TRUE (file.open (save (WaveFileWriter::pcm (1, 16, {1, 2}).riffSize (1'000)), nullptr, 0));
    EXPECT_EQ (file.getFileSize(), 1'000u);
}

TEST_F (WaveFileTest, ReadsStopAtTheEndOfTheDataChunk)
{
    // Three stereo frames are followed by a LIST chunk of 0x55 bytes, which must not be read as
    // samples.
    const auto path = save (
        WaveFileWriter::pcm (2, 16, {1, 2, 3, 4, 5, 6}).chunk ("LIST", std::vector<uint8_t> (64, 0x55)));
    MWaveFile file;
    ASSERT_TRUE (file.open (path, nullptr, 0));

    std::vector<int16_t> values (20, -9);
    // Ten frames are asked for and three returned, and the values after the sixth keep their -9.
    EXPECT_EQ (file.readInt16 (values.data(), 10), 3u);
    EXPECT_EQ (std::vector<int16_t> (values.begin(), values.begin() + 8),
               (std::vector<int16_t>{1, 2, 3, 4, 5, 6, -9, -9}));

    file.seekFrame (2);
    std::vector<float> floats (4, -9.0f);
    // From frame 2 only the last frame is left.
    EXPECT_EQ (file.readFloat (floats.data(), 2), 1u);
    EXPECT_EQ (floats, (std::vector<float>{5.0f / 32'768.0f, 6.0f / 32'768.0f, -9.0f, -9.0f}));

    // A seek far past the end of any file must make the next read return 0.
    file.seekFrame (uint64_t (1) << 62);
    EXPECT_EQ (file.readFloat (floats.data(), 1), 0u);
}

TEST_F (WaveFileTest, ClosedFilesReopenAndNothingStaysOpen)
{
    // The 24-bit values 256, 512 and 768 become 1, 2 and 3 in 16 bits, so frame 2 reads 3.
    const auto path = save (WaveFileWriter::pcm (1, 24, {256, 512, 768}));
    const size_t descriptorsBefore = openDescriptors();
    {
        MWaveFile file;
        ASSERT_TRUE (file.open (path, nullptr, 0));
        // After close, reads return nothing until the file is opened again.
        file.close();
        EXPECT_FALSE (file.isOpen());
        int16_t value = 0;
        EXPECT_EQ (file.readInt16 (&value, 1), 0u);

        for (int i = 0; i < 50; ++i)
        {
            // ensureOpen reopens the closed file at its stored path, and fifty rounds of reopening
            // and closing must leave the descriptor count unchanged.
            file.ensureOpen();
            ASSERT_TRUE (file.isOpen());
            file.seekFrame (2);
            ASSERT_EQ (file.readInt16 (&value, 1), 1u);
            EXPECT_EQ (value, 3);
            file.close();
        }
        EXPECT_EQ (openDescriptors(), descriptorsBefore);

        // Three channels fail the format check, and fifty failed opens must release whatever each
        // one opened.
        const auto badPath = save (WaveFileWriter::pcm (3, 16, {1, 2, 3}), "three.wav");
        for (int i = 0; i < 50; ++i)
            EXPECT_FALSE (file.open (badPath, nullptr, 0));
        EXPECT_EQ (openDescriptors(), descriptorsBefore);

        for (int i = 0; i < 50; ++i)
            ASSERT_TRUE (MWaveFile().open (path, nullptr, 0)); // the destructor closes
        // This open is never closed explicitly; the count after the block checks that destruction
        // closes it.
        ASSERT_TRUE (file.open (path, nullptr, 0));
    }
    EXPECT_EQ (openDescriptors(), descriptorsBefore);
}

TEST_F (WaveFileTest, FileNameFollowsTheLastSeparator)
{
    // Both '/' and '\' count as separators in any mix, and a path ending in one gives an empty
    // name.
    const std::pair<const char*, const char*> cases[] = {
        {"D:\\Samples\\Piano\\C3.wav", "C3.wav"},
        {"/lib/piano/C3.wav", "C3.wav"},
        {"/lib/piano\\Shared\\C3.wav", "C3.wav"},
        {"Shared\\mixed/D4.wav", "D4.wav"},
        {"/lib/piano/", ""},
    };
    for (const auto& [path, name] : cases)
    {
        MWaveFile file;
        // The result of open is ignored; only the stored path and name are checked.
        file.open (path, nullptr, 0);
        EXPECT_EQ (file.getPath(), path);
        EXPECT_EQ (file.getFileName(), name) << path;
    }

    MWaveFile file;
    // A bare name with no separator gives an empty name on a fresh object, and after a path with a
    // separator it leaves the earlier name in place.
    file.open ("C3.wav", nullptr, 0);
    EXPECT_EQ (file.getFileName(), "");
    file.open ("D:\\x\\E5.wav", nullptr, 0);
    EXPECT_EQ (file.getFileName(), "E5.wav");
    file.open ("F6.wav", nullptr, 0);
    EXPECT_EQ (file.getFileName(), "E5.wav");
}
} // namespace
