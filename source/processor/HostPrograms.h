#pragma once

#include "presets/store/PresetStore.h"
#include "processor/parameters/ParameterTable.h"

#include <atomic>
#include <cstdint>
#include <juce_audio_processors/juce_audio_processors.h>
#include <vector>

// The host's program calls answered from the factory presets: hosts list the factory presets as
// programs, and a program change loads one, every time it is asked for (a host that sends a
// program means that program, even when the strip already reads as it). A preset that has been
// changed since it was loaded reads as program 0, so a host never shows a program that is no
// longer what plays.
//
// Hosts change programs on any thread, their audio thread included (a VST3 host sends the program
// parameter inside a process call). There a load must not allocate, parse or wait for the message
// thread, and telling the parameters' listeners would take their locks. So every program's values
// are worked out once, here; a program change sets each parameter's own value (a plain atomic
// store) and marks the program pending. While it is pending the audio thread reads the
// parameters' own values (the framework's copies have not been told yet), and within a timer
// tick the message thread tells every listener (hosts, controls, the framework's copies) and
// makes the program the current preset.
class HostPrograms : private juce::Timer
{
public:
    HostPrograms(PresetStore& store, juce::AudioProcessorValueTreeState& parameters);
    ~HostPrograms() override;

    int count() const;
    int current() const;
    // Any thread. Off the message thread it allocates nothing and takes no lock; the rest follows
    // on the message thread (see above). On the message thread it is all done at once.
    void select(int index);
    juce::String name(int index) const;

    // Audio thread: while a program is pending, puts the parameters' own values into values.
    // Real-time safe.
    void readPendingProgram(ParameterValues& values) const noexcept;

    // Tells hosts and controls about a pending program now and makes it the current preset, as the
    // timer does. Message thread.
    void completePendingProgram();

    // A state being saved while a program is pending holds the program (its values, its name,
    // unmodified): the framework's copies of the values, which the state is written from, have
    // not been told yet. Tells nobody, so it is safe on any host thread.
    void writePendingProgram(juce::XmlElement& state) const;

    // Before the parameters are replaced by other means (a state restore, a preset chosen in the
    // preset bar): tells the listeners about the values a pending program set, so that every copy
    // agrees again, and forgets the program. Not for the audio thread.
    void settlePendingProgram();

    // Every program's value for every parameter, normalised, in the order of the parameter list.
    // Worked out once at construction.
    const std::vector<std::vector<float>>& programTargets() const { return targets; }

private:
    void timerCallback() override;
    void notifyChangedParameters();
    static bool isMessageThread() noexcept;

    PresetStore& store;
    juce::AudioProcessorValueTreeState& parameters;
    // The parameters in the order of the parameter list, with the framework's copy of each value.
    std::vector<juce::RangedAudioParameter*> listed;
    std::vector<std::atomic<float>*> frameworkValues;
    std::vector<std::vector<float>> targets;
    // The pending program (index + 1 in the low half, 0 for none) and a count that changes with
    // every request in the high half: a request made while the message thread tells the
    // listeners about an earlier one stays pending, its values told at the next tick.
    std::atomic<std::uint64_t> pending{0};
    std::atomic<std::uint32_t> requests{0};

    static constexpr int programOf(std::uint64_t request) noexcept
    {
        return static_cast<int>(request & 0xffffffffu) - 1;
    }
    void markPending(int index) noexcept;
};
