#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

// A host's audio thread for tests: calls `renderBlock` with the block's number, pausing `idle`
// between blocks, from its own thread until join() or destruction. Test code only.
class RenderThread
{
public:
    explicit RenderThread (std::function<void (int block)> renderBlock,
                           std::chrono::microseconds idle = std::chrono::microseconds (200));
    ~RenderThread();

    RenderThread (const RenderThread&) = delete;
    RenderThread& operator= (const RenderThread&) = delete;

    void join();

    std::atomic<int> blocks{0};

private:
    std::atomic<bool> stop{false};
    std::thread thread;
};
