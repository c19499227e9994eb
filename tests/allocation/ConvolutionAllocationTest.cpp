#include "AllocationCounter.h"
#include "audiofft/R4Fft.h"
#include "fftconvolver/Convolver.h"
#include "fftconvolver/ImprovConv.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Every stage of both convolvers runs while armed: the head, both tails (an impulse of 9,000
// samples), chunks that span block edges, and a reset at the end (it only frees).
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

    AllocationCounter::arm();
    for (int t = 0; t < 3 * 4096; ++t)
    {
        float x = (t % 7 == 0) ? 1.0f : 0.0f;
        improv.process (&x, &x);
    }
    convolver.process (block.data(), block.data(), 100);
    convolver.process (block.data(), block.data(), 300);
    fft.fft (block.data(), re.data(), im.data());
    fft.ifft (block.data(), re.data(), im.data());
    improv.reset();
    convolver.reset();
    EXPECT_EQ (AllocationCounter::disarm(), 0);
}

} // namespace
