#pragma once

#include <juce_events/juce_events.h>

#include <functional>

// The framework's own dispatch step (the body of its message loop). The shipping configuration
// turns modal loops off, which removes the timed dispatch loop; tests that need timers, repaints
// and asynchronous callbacks to run dispatch messages themselves.
namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce::detail

// Runs the message loop for a while (timers, repaints, asynchronous callbacks).
inline void runMessageLoop(int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;

    while (juce::Time::getMillisecondCounterHiRes() < end)
        if (!juce::detail::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
}

// Runs the message loop until the condition holds or the time is up; returns the condition.
inline bool runMessageLoopUntil(const std::function<bool()>& condition, int timeoutMilliseconds = 2000)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMilliseconds;

    while (!condition() && juce::Time::getMillisecondCounterHiRes() < end)
        if (!juce::detail::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);

    return condition();
}
