#pragma once

// Counts heap allocations made on the calling thread, so a test can show that a piece of audio
// code allocates nothing:
//
//     const auto before = allocationsOnThisThread();
//     stage.process(...);
//     EXPECT_EQ(allocationsOnThisThread(), before);
//
// Every test executable compiles common/AllocationCounter.cpp, which defines OLVENMARK_DEFINE_ALLOCATION_COUNTER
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

#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define OLVENMARK_SANITIZER_OWNS_MALLOC 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define OLVENMARK_SANITIZER_OWNS_MALLOC 1
#endif

#ifdef OLVENMARK_SANITIZER_OWNS_MALLOC

// Under ThreadSanitizer or AddressSanitizer the sanitizer's runtime is the allocator: replacing
// malloc would hide every allocation from it (and ThreadSanitizer's runtime calls malloc before it
// is ready, so the process would not even start). Allocations are counted through the runtime's
// own hook instead; frees are not counted, as above.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*,
                                                                            std::size_t),
                                                         void (*freeHook)(const volatile void*));

namespace olvenmark::test
{
namespace
{
void countAllocation(const volatile void*, std::size_t) noexcept
{
    ++allocationCount;
}

void ignoreFree(const volatile void*) noexcept {}

[[maybe_unused]] const int allocationHookInstalled =
    __sanitizer_install_malloc_and_free_hooks(countAllocation, ignoreFree);
} // namespace
} // namespace olvenmark::test

#else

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

#endif // OLVENMARK_SANITIZER_OWNS_MALLOC

#endif
