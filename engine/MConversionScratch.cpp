#include "MConversionScratch.h"

#include <atomic>
#include <memory>
#include <new>

namespace
{
struct KeptArea
{
    std::atomic<bool> lent{false};
    std::unique_ptr<uint8_t[]> bytes; // touched only by the read it is lent to
};

// Constant-initialised, so a read during another library's static initialisation finds it.
KeptArea keptAreas[MConversionScratch::kKeptAreas];
} // namespace

MConversionScratch::MConversionScratch() noexcept
{
    for (int index = 0; index < kKeptAreas; ++index)
    {
        KeptArea& kept = keptAreas[index];
        if (kept.lent.exchange (true, std::memory_order_acquire))
            continue;
        if (kept.bytes == nullptr)
            kept.bytes.reset (new (std::nothrow) uint8_t[kBytes]);
        if (kept.bytes == nullptr)
        {
            kept.lent.store (false, std::memory_order_release);
            return; // out of memory: a second try elsewhere would fail the same way
        }
        keptArea = index;
        area = kept.bytes.get();
        return;
    }
    area = new (std::nothrow) uint8_t[kBytes];
}

MConversionScratch::~MConversionScratch()
{
    if (keptArea >= 0)
        keptAreas[keptArea].lent.store (false, std::memory_order_release);
    else
        delete[] area;
}
