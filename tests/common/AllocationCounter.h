#pragma once

// Counts calls of the global operator new on the calling thread, so a test can show that a piece
// of audio code allocates nothing:
//
//     const auto before = allocationsOnThisThread();
//     stage.process(...);
//     EXPECT_EQ(allocationsOnThisThread(), before);
//
// Exactly one source file of each test executable defines OLVENMARK_DEFINE_ALLOCATION_COUNTER
// before including this header; that file replaces the global operator new and delete.

#include <cstddef>
#include <cstdlib>
#include <new>

namespace olvenmark::test
{
long allocationsOnThisThread() noexcept;
}

#ifdef OLVENMARK_DEFINE_ALLOCATION_COUNTER

namespace olvenmark::test
{
namespace
{
thread_local long allocationCount = 0;
}

long allocationsOnThisThread() noexcept
{
    return allocationCount;
}
} // namespace olvenmark::test

void* operator new(std::size_t size)
{
    ++olvenmark::test::allocationCount;
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    return operator new(size);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

#endif
