/*
 * Writes a pseudo-random stereo 24-bit WAV and an instrument file that holds its data twice as
 * embedded 16-bit blocks, then records a lone read of each. Five threads then read at once: two
 * float readers and one int16 reader over the WAV, each reopening its own MWaveFile on every pass,
 * and two MEmbeddedSoundFile readers at the two offsets of one shared FILE handle. A pass that
 * returns fewer frames or different values adds to one atomic mismatch count, which must end at
 * zero.
 */
#include "MEmbeddedSoundFile.h"
#include "MWaveFile.h"
#include "TemporaryFolder.h"
#include "WaveFileWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace
{
constexpr uint64_t kFrames = 60'000; // more than one scratch piece in both conversions
constexpr int kPasses = 4;

// A load converting WAV data on one thread while refills convert on another, and embedded
// samples of one instrument read from one shared stream: every read must equal the same
// read made alone.
TEST (SoundFileConcurrencyTest, ConcurrentReadsEqualLoneReads)
{
    TemporaryFolder folder;

    std::vector<int32_t> samples (2 * kFrames);
    for (uint64_t i = 0; i < samples.size(); ++i)
        samples[i] = int32_t ((i * 2'654'435'761u) % (1u << 24)) - (1 << 23);
    const auto wavePath = folder.file ("stereo24.wav");
    WaveFileWriter::pcm (2, 24, samples).save (wavePath);

    // An instrument file holding the WAV twice as embedded 16-bit data.
    const auto instrumentPath = folder.file ("instrument.hlx");
    int64_t secondOffset = 0;
    {
        std::unique_ptr<std::FILE, decltype (&std::fclose)> out (std::fopen (instrumentPath.c_str(), "wb"),
                                                                 &std::fclose);
        MWaveFile source;
        ASSERT_TRUE (source.open (wavePath, nullptr, 0));
        ASSERT_TRUE (source.writeRaw (out.get(), 2));
        // The file position between the two writes is where the second embedded copy starts.
        secondOffset = int64_t (std::ftell (out.get()));
        ASSERT_TRUE (source.writeRaw (out.get(), 2));
    }

    std::vector<float> loneWave (2 * kFrames);
    std::vector<int16_t> loneWave16 (2 * kFrames);
    {
        MWaveFile file;
        ASSERT_TRUE (file.open (wavePath, nullptr, 0));
        ASSERT_EQ (file.readFloat (loneWave.data(), kFrames), kFrames);
        // Rewinds so the int16 reference covers the same frames as the float one.
        file.seekFrame (0);
        ASSERT_EQ (file.readInt16 (loneWave16.data(), kFrames), kFrames);
    }

    // One FILE handle serves both embedded readers, so their seeks and reads share a single stream
    // position.
    std::unique_ptr<std::FILE, decltype (&std::fclose)> shared (std::fopen (instrumentPath.c_str(), "rb"),
                                                                &std::fclose);
    std::vector<float> loneEmbedded (2 * kFrames);
    {
        MEmbeddedSoundFile file;
        ASSERT_TRUE (file.open ("", shared.get(), 0));
        ASSERT_EQ (file.readFloat (loneEmbedded.data(), kFrames), kFrames);
    }

    std::atomic<int> mismatches{0};
    auto waveReader = [&] (bool asFloat)
    {
        MWaveFile file;
        file.open (wavePath, nullptr, 0);
        // Closed at once so that every pass, the first included, goes through ensureOpen.
        file.close();
        for (int pass = 0; pass < kPasses; ++pass)
        {
            file.ensureOpen(); // reopened and walked again, as a refill does
            file.seekFrame (0);
            bool same = false;
            if (asFloat)
            {
                std::vector<float> values (2 * kFrames);
                same = file.readFloat (values.data(), kFrames) == kFrames && values == loneWave;
            }
            else
            {
                std::vector<int16_t> values (2 * kFrames);
                same = file.readInt16 (values.data(), kFrames) == kFrames && values == loneWave16;
            }
            file.close();
            mismatches += same ? 0 : 1;
        }
    };
    auto embeddedReader = [&] (int64_t offset)
    {
        MEmbeddedSoundFile file;
        file.open ("", shared.get(), offset);
        for (int pass = 0; pass < kPasses; ++pass)
        {
            std::vector<float> values (2 * kFrames);
            file.seekFrame (0);
            // Both offsets are checked against the read at offset 0, which holds because both
            // copies were written from the same source.
            const bool same = file.readFloat (values.data(), kFrames) == kFrames && values == loneEmbedded;
            mismatches += same ? 0 : 1;
        }
    };

    std::vector<std::thread> threads;
    threads.emplace_back (waveReader, true);
    threads.emplace_back (waveReader, true);
    threads.emplace_back (waveReader, false);
    threads.emplace_back (embeddedReader, 0);
    threads.emplace_back (embeddedReader, secondOffset);
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (mismatches.load(), 0);
}
} // namespace
