#include "fftconvolver/ImprovConv.h"

#include <algorithm>
#include <cmath>

namespace fftconvolver
{

bool ImprovConv::init (const float* impulse, std::size_t impulseLength)
{
    reset();

    if (impulse == nullptr)
        impulseLength = 0;
    while (impulseLength > 0 && std::fabs (impulse[impulseLength - 1]) < Convolver::kSilenceThreshold)
        --impulseLength;
    if (impulseLength == 0)
        return true;

    headBlockSize = kHeadBlockSize;
    tailBlockSize = kTailBlockSize;

    bool ok = headConvolver.init (headBlockSize, impulse, std::min (impulseLength, tailBlockSize));

    if (impulseLength > tailBlockSize)
    {
        ok = ok && firstTailConvolver.init (headBlockSize, impulse + tailBlockSize,
                                            std::min (impulseLength - tailBlockSize, tailBlockSize));
        firstTailOutput.resize (tailBlockSize);
        firstTailReady.resize (tailBlockSize);
    }

    if (impulseLength > 2 * tailBlockSize)
    {
        ok = ok && secondTailConvolver.init (tailBlockSize, impulse + 2 * tailBlockSize,
                                             impulseLength - 2 * tailBlockSize);
        secondTailOutput.resize (tailBlockSize);
        secondTailReady.resize (tailBlockSize);
        tailWorkInput.resize (tailBlockSize);
    }

    if (firstTailReady.size() > 0 || secondTailReady.size() > 0)
        tailInput.resize (tailBlockSize);
    tailInputFill = 0;
    readyPosition = 0;
    return ok;
}

void ImprovConv::reset() noexcept
{
    headBlockSize = 0;
    tailBlockSize = 0;
    headConvolver.reset();
    firstTailConvolver.reset();
    secondTailConvolver.reset();
    firstTailOutput.release();
    firstTailReady.release();
    secondTailOutput.release();
    secondTailReady.release();
    tailInput.release();
    tailWorkInput.release();
    tailInputFill = 0;
    readyPosition = 0;
}

void ImprovConv::process (const float* in, float* out) noexcept
{
    const float x = *in;
    float y = 0.0f;
    headConvolver.process (&x, &y, 1);

    if (tailInput.size() == 0)
    {
        *out = y;
        return;
    }

    if (firstTailReady.size() > 0)
        y += firstTailReady[readyPosition];
    if (secondTailReady.size() > 0)
        y += secondTailReady[readyPosition];
    ++readyPosition;

    tailInput[tailInputFill] = x;
    ++tailInputFill;

    if (firstTailOutput.size() > 0 && tailInputFill % headBlockSize == 0)
    {
        const std::size_t start = tailInputFill - headBlockSize;
        firstTailConvolver.process (tailInput.data() + start, firstTailOutput.data() + start, headBlockSize);
        if (tailInputFill == tailBlockSize)
            firstTailOutput.swap (firstTailReady);
    }

    if (tailInputFill == tailBlockSize && tailWorkInput.size() == tailBlockSize &&
        secondTailOutput.size() == tailBlockSize)
    {
        syncTail();
        secondTailOutput.swap (secondTailReady);
        std::copy_n (tailInput.data(), tailBlockSize, tailWorkInput.data());
        processTail();
    }

    if (tailInputFill == tailBlockSize)
    {
        tailInputFill = 0;
        readyPosition = 0;
    }

    *out = y;
}

void ImprovConv::processTail() noexcept
{
    secondTailConvolver.process (tailWorkInput.data(), secondTailOutput.data(), tailBlockSize);
}

} // namespace fftconvolver
