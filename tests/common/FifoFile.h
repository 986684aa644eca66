#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#define OLVENMARK_TESTS_HAVE_FIFOS 1
#else
#define OLVENMARK_TESTS_HAVE_FIFOS 0
#endif

// A named pipe (FIFO) at a path, for tests of readers that must never open one: opening a FIFO for
// reading waits until a writer comes, and reading it waits for data. On systems without FIFOs in
// the file system nothing is created and created() is false.
class FifoFile
{
public:
    explicit FifoFile(const juce::File& pathToUse) : path(pathToUse)
    {
#if OLVENMARK_TESTS_HAVE_FIFOS
        path.getParentDirectory().createDirectory();
        made = ::mkfifo(path.getFullPathName().toRawUTF8(), 0600) == 0;
#endif
    }

    bool created() const
    {
        return made;
    }
    const juce::File& getFile() const
    {
        return path;
    }

    // Opens the writing end without waiting and closes it again: a reader waiting to open the FIFO
    // gets in and then reads an end of file. Does nothing while no reader has it open.
    void letReadersThrough() const
    {
#if OLVENMARK_TESTS_HAVE_FIFOS
        const auto fd = ::open(path.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
#endif
    }

private:
    juce::File path;
    bool made = false;
};

// Runs work on its own thread and reports a failure when it has not returned within timeoutMs,
// because it waits on the FIFO. It then lets the work through (repeatedly, for a reader that opens
// the FIFO again) so that a faulty reader makes the test fail instead of hanging it.
inline bool finishesWithoutWaitingOn(const FifoFile& fifo, const std::function<void()>& work,
                                     int timeoutMs = 5000)
{
    auto done = std::async(std::launch::async, work);
    if (done.wait_for(std::chrono::milliseconds(timeoutMs)) == std::future_status::ready)
    {
        done.get();
        return true;
    }

    ADD_FAILURE() << "still waiting on the FIFO " << fifo.getFile().getFullPathName() << " after "
                  << timeoutMs << " ms";
    while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
        fifo.letReadersThrough();
    done.get();
    return false;
}
