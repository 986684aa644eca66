#pragma once

// Counts mutex locks taken on the calling thread, so a test can show that audio processing never
// waits on a lock. Every std::mutex and juce::CriticalSection ends up in pthread_mutex_lock:
//
//     const auto before = mutexLocksOnThisThread();
//     processor.processBlock(buffer, midi);
//     EXPECT_EQ(mutexLocksOnThisThread(), before);
//
// Exactly one source file of each test executable defines OLVENMARK_DEFINE_LOCK_COUNTER before
// including this header; that file interposes pthread_mutex_lock for the whole process and
// forwards to the real one. Linux with glibc only, like the allocation counter.

namespace olvenmark::test
{
long mutexLocksOnThisThread() noexcept;
}

#ifdef OLVENMARK_DEFINE_LOCK_COUNTER

#include <dlfcn.h>
#include <pthread.h>

namespace olvenmark::test
{
namespace
{
thread_local long mutexLocks = 0;
}

long mutexLocksOnThisThread() noexcept
{
    return mutexLocks;
}
} // namespace olvenmark::test

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    using Lock = int (*)(pthread_mutex_t*);
    static const auto real = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    ++olvenmark::test::mutexLocks;
    return real(mutex);
}

#endif
