#include "AllocationCounter.h"
#include "audiofft/R4Fft.h"
#include "fftconvolver/Convolver.h"
#include "fftconvolver/ImprovConv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
// Every stage of both convolvers runs while armed: the head, both tails (an impulse of 9,000
// samples), one sample per call and in blocks, chunks that span block edges, and a reset at the end (it only
// frees).
TEST (ConvolutionAllocation, ProcessAndResetAllocateNothing)
{
    std::vector<float> impulse (9000, 0.0f);
    impulse[0] = 0.5f;
    impulse[5000] = 0.25f;
    impulse[8999] = 0.125f;

    fftconvolver::ImprovConv improv;
    ASSERT_TRUE (improv.init (impulse.data(), impulse.size()));
    fftconvolver::Convolver convolver;
    ASSERT_TRUE (convolver.init (64, impulse.data(), 300));
    audiofft::R4Fft fft;
    fft.init (512);
    std::vector<float> block (512, 0.25f), re (257), im (257);

    // In blocks that cross the head's blocks and the tail periods.
    std::vector<float> samples (3 * 4096, 0.0f);
    for (std::size_t t = 0; t < samples.size(); t += 7)
        samples[t] = 1.0f;

    AllocationCounter::arm();
    for (int t = 0; t < 3 * 4096; ++t)
    {
        float x = (t % 7 == 0) ? 1.0f : 0.0f;
        improv.process (&x, &x);
    }
    for (std::size_t start = 0, n = 1; start < samples.size(); start += n, n = n * 3 % 1000 + 1)
        improv.process (samples.data() + start, samples.data() + start, std::min (n, samples.size() - start));
    convolver.process (block.data(), block.data(), 100);
    convolver.process (block.data(), block.data(), 300);
    fft.fft (block.data(), re.data(), im.data());
    fft.ifft (block.data(), re.data(), im.data());
    improv.reset();
    convolver.reset();
    EXPECT_EQ (AllocationCounter::disarm(), 0);
}

} // namespace
