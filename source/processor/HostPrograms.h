#pragma once

#include "presets/store/PresetStore.h"

// The host's program calls answered from the factory presets: hosts list the factory presets as
// programs, and a program change loads one. A preset that has been changed since it was loaded
// reads as program 0, so a host never shows a program that is no longer what plays.
class HostPrograms
{
public:
    explicit HostPrograms(PresetStore& store) : store(store) {}

    int count() const;
    int current() const;
    void select(int index);
    juce::String name(int index) const;

private:
    PresetStore& store;
};
