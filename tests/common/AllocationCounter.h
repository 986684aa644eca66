#pragma once

// Counts heap allocations made on the calling thread, so a test can show that a piece of audio
// code allocates nothing:
//
//     const auto before = allocationsOnThisThread();
//     stage.process(...);
//     EXPECT_EQ(allocationsOnThisThread(), before);
//
// Exactly one source file of each test executable defines OLVENMARK_DEFINE_ALLOCATION_COUNTER
// before including this header; that file interposes the C allocation functions (malloc, calloc,
// realloc and the aligned ones) for the whole process, the way the dynamic linker lets an
// executable replace a library's symbols. Everything ends up there: the default operator new,
// the framework's own heap blocks and containers, strdup and the like inside the C library.
// Frees are not counted. Linux with glibc only, like the lock counter of the signal-chain tests.

#include <cstddef>

namespace olvenmark::test
{
long allocationsOnThisThread() noexcept;
}

#ifdef OLVENMARK_DEFINE_ALLOCATION_COUNTER

#include <cerrno>

namespace olvenmark::test
{
namespace
{
// Initialised statically: no constructor runs, so the first allocation of the process (made by
// the dynamic linker before any of this executable's code) can already count.
thread_local long allocationCount = 0;
} // namespace

long allocationsOnThisThread() noexcept
{
    return allocationCount;
}
} // namespace olvenmark::test

// glibc's own entry points, which the interposed functions forward to.
extern "C"
{
    void* __libc_malloc(std::size_t size) noexcept;
    void* __libc_calloc(std::size_t count, std::size_t size) noexcept;
    void* __libc_realloc(void* pointer, std::size_t size) noexcept;
    void* __libc_memalign(std::size_t alignment, std::size_t size) noexcept;

    void* malloc(std::size_t size) noexcept
    {
        ++olvenmark::test::allocationCount;
        return __libc_malloc(size);
    }

    void* calloc(std::size_t count, std::size_t size) noexcept
    {
        ++olvenmark::test::allocationCount;
        return __libc_calloc(count, size);
    }

    void* realloc(void* pointer, std::size_t size) noexcept
    {
        ++olvenmark::test::allocationCount;
        return __libc_realloc(pointer, size);
    }

    void* memalign(std::size_t alignment, std::size_t size) noexcept
    {
        ++olvenmark::test::allocationCount;
        return __libc_memalign(alignment, size);
    }

    void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept
    {
        return memalign(alignment, size);
    }

    int posix_memalign(void** result, std::size_t alignment, std::size_t size) noexcept
    {
        if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        void* pointer = memalign(alignment, size);
        if (pointer == nullptr)
            return ENOMEM;
        *result = pointer;
        return 0;
    }
}

#endif
