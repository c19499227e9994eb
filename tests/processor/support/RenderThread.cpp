/*
 * Runs renderBlock on its own thread with block numbers 0, 1, 2 and so on, counting and pausing
 * after each block. stop is checked only between blocks, so join waits for any block in progress.
 */
#include "RenderThread.h"

RenderThread::RenderThread (std::function<void (int block)> renderBlock, std::chrono::microseconds idle)
{
    thread = std::thread (
        [this, renderBlock = std::move (renderBlock), idle]
        {
            for (int block = 0; !stop; ++block)
            {
                renderBlock (block);
                ++blocks;
                std::this_thread::sleep_for (idle);
            }
        });
}

RenderThread::~RenderThread()
{
    join();
}

void RenderThread::join()
{
    stop = true;
    if (thread.joinable())
        thread.join();
}
