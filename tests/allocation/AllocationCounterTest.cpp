#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <juce_events/juce_events.h>

#include "AllocationCounter.h"

namespace juce
{
// In juce_events (the Linux message queue), as JUCE's own plug-in wrapper declares it.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

TEST (AllocationCounter, CountsOnlyTheArmedThreadsAllocations)
{
    std::vector<int> other;
    AllocationCounter::arm();
    std::thread worker ([&other] {
        for (int i = 0; i < 100; ++i)
            other.push_back (i); // another thread's growth does not count
    });
    worker.join();
    const auto whileOtherGrew = AllocationCounter::disarm();

    AllocationCounter::arm();
    std::vector<int> mine;
    for (int i = 0; i < 100; ++i)
        mine.push_back (i);
    const auto whileMineGrew = AllocationCounter::disarm();

    // Starting the worker thread may allocate on this thread; its vector's growth must not count.
    EXPECT_LE (whileOtherGrew, 2);
    EXPECT_GE (whileMineGrew, 7); // capacity doubles 1, 2, 4, ..., 128
    EXPECT_FALSE (AllocationCounter::isArmed());
}

namespace
{
// Keeps the optimiser from eliding a new / delete or malloc / free pair, and from knowing what
// it returns (realloc of a null pointer known as such becomes malloc).
template <typename T>
T* escape (T* p)
{
    asm volatile ("" : "+r"(p) : : "memory");
    return p;
}

struct alignas (64) Wide
{
    char bytes[64];
};

std::atomic<int> asyncCallsPosted{0};
std::atomic<int> asyncCallsRun{0};

// One way of reaching the heap, and what it costs the thread that takes it when that is known
// exactly (a posted call allocates its message and, at times, room in the queue).
struct AllocationForm
{
    const char* name;
    void (*allocate)();
    std::optional<int64_t> count;
};

const AllocationForm kForms[] = {
    {"New", [] { delete escape (new int (1)); }, 1},
    {"NewArray", [] { delete[] escape (new int[4]); }, 1},
    {"AlignedNew", [] { delete escape (new Wide); }, 1},
    {"AlignedNewArray", [] { delete[] escape (new Wide[2]); }, 1},
    {"NothrowNew", [] { ::operator delete (escape (::operator new (8, std::nothrow)), std::nothrow); }, 1},
    {"malloc", [] { std::free (escape (std::malloc (24))); }, 1},
    {"calloc", [] { std::free (escape (std::calloc (4, 16))); }, 1},
    // From nothing, then grown: two calls, neither of them through malloc.
    {"realloc",
     []
     {
         void* p = escape (std::realloc (escape<void> (nullptr), 16));
         std::free (escape (std::realloc (p, 4096)));
     },
     2},
    {"aligned_alloc", [] { std::free (escape (std::aligned_alloc (64, 128))); }, 1},
    {"posix_memalign",
     []
     {
         void* p = nullptr;
         if (posix_memalign (&p, 64, 128) == 0)
             std::free (escape (p));
     },
     1},
    {"callAsync",
     []
     {
         ++asyncCallsPosted;
         juce::MessageManager::callAsync ([] { ++asyncCallsRun; });
     },
     std::nullopt},
};

void PrintTo (const AllocationForm& form, std::ostream* out)
{
    *out << form.name;
}

// Runs one form at a time on a thread started before anything is counted, so that starting it
// costs the counted thread nothing.
class OtherThread
{
public:
    OtherThread()
        : thread (
              [this]
              {
                  while (!quit)
                  {
                      if (auto* allocate = waiting.load())
                      {
                          allocate();
                          waiting = nullptr;
                      }
                      else
                      {
                          std::this_thread::yield();
                      }
                  }
              })
    {
    }

    ~OtherThread()
    {
        quit = true;
        thread.join();
    }

    // Returns once `allocate` has run there; allocates nothing here.
    void run (void (*allocate)())
    {
        waiting = allocate;
        while (waiting.load() != nullptr)
            std::this_thread::yield();
    }

private:
    std::atomic<void (*)()> waiting{nullptr};
    std::atomic<bool> quit{false};
    std::thread thread;
};

// Runs what was posted to this thread's message queue.
void runPostedCalls()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

// A posted call needs a message queue: this thread's, made before anything is counted. What
// was posted runs before the queue goes, so nothing posted is left behind.
class CountedForms : public ::testing::TestWithParam<AllocationForm>
{
protected:
    void SetUp() override { juce::MessageManager::getInstance(); }

    void TearDown() override
    {
        runPostedCalls();
        juce::MessageManager::deleteInstance();
    }
};
} // namespace

TEST_P (CountedForms, CountOnTheArmedThreadOnly)
{
    const auto& form = GetParam();

    AllocationCounter::arm();
    form.allocate();
    const auto here = AllocationCounter::disarm();
    if (form.count)
        EXPECT_EQ (here, *form.count);
    else
        EXPECT_GE (here, 1);

    OtherThread other;
    AllocationCounter::arm();
    other.run (form.allocate);
    EXPECT_EQ (AllocationCounter::disarm(), 0);

    // Whatever was posted got through and runs.
    runPostedCalls();
    EXPECT_EQ (asyncCallsRun, asyncCallsPosted);
}

INSTANTIATE_TEST_SUITE_P (AllocationCounter, CountedForms, ::testing::ValuesIn (kForms),
                          [] (const auto& info) { return std::string (info.param.name); });
