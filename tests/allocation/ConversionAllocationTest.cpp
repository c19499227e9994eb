#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "AllocationCounter.h"
#include "MEmbeddedSoundFile.h"
#include "MWaveFile.h"
#include "TemporaryFolder.h"
#include "WaveFileWriter.h"

// Converting reads of an open file go through a scratch area: once the process has one, a read
// of any length allocates nothing, on whichever thread it runs.
TEST (ConversionAllocation, ConvertingReadsAllocateNothingOnceAScratchAreaExists)
{
    constexpr uint64_t frames = 100'000; // several pieces of the scratch area
    std::vector<int32_t> samples (2 * frames);
    for (uint64_t i = 0; i < samples.size(); ++i)
        samples[i] = int32_t ((i * 40'503u) % (1u << 24)) - (1 << 23);

    TemporaryFolder folder;
    const auto wavePath = folder.file ("stereo24.wav");
    WaveFileWriter::pcm (2, 24, samples).save (wavePath);
    const auto instrumentPath = folder.file ("embedded.hlx");
    {
        std::unique_ptr<std::FILE, decltype (&std::fclose)> out (std::fopen (instrumentPath.c_str(), "wb"),
                                                                 &std::fclose);
        MWaveFile source;
        ASSERT_TRUE (source.open (wavePath, nullptr, 0));
        ASSERT_TRUE (source.writeRaw (out.get(), 2));
    }

    MWaveFile wave;
    ASSERT_TRUE (wave.open (wavePath, nullptr, 0));
    std::unique_ptr<std::FILE, decltype (&std::fclose)> stream (std::fopen (instrumentPath.c_str(), "rb"),
                                                                &std::fclose);
    MEmbeddedSoundFile embedded;
    ASSERT_TRUE (embedded.open ("", stream.get(), 0));

    std::vector<float> asFloat (2 * frames);
    std::vector<int16_t> asInt16 (2 * frames);
    const auto readAll = [&]
    {
        wave.seekFrame (0);
        const bool waveFloat = wave.readFloat (asFloat.data(), frames) == frames;
        wave.seekFrame (0);
        const bool waveInt16 = wave.readInt16 (asInt16.data(), frames) == frames;
        embedded.seekFrame (0);
        const bool embeddedFloat = embedded.readFloat (asFloat.data(), frames) == frames;
        return waveFloat && waveInt16 && embeddedFloat;
    };

    ASSERT_TRUE (readAll()); // the first reads may make the area and the streams' buffers
    AllocationCounter::arm();
    const bool complete = readAll();
    EXPECT_EQ (AllocationCounter::disarm(), 0);
    EXPECT_TRUE (complete);
}
