#pragma once

#include <juce_events/juce_events.h>

// Lets asynchronous work (posted callbacks, timers, menu and message box results) run inside a
// test. Modal loops are compiled out of the plug-in, so MessageManager::runDispatchLoopUntil does
// not exist; the framework's own one-message dispatcher, which its dispatch loop is built on, does
// on Linux and Windows.
namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce::detail

// Dispatches messages until the condition holds or the time is up; returns the condition.
template <typename Condition> bool pumpMessagesUntil(Condition&& condition, int timeoutMs = 2000)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (!condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return condition();

        if (!juce::detail::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    }

    return true;
}

// Dispatches every message that arrives within the given time.
inline void pumpMessagesFor(int milliseconds)
{
    pumpMessagesUntil([] { return false; }, milliseconds);
}
