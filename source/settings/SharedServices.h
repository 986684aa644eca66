#pragma once

#include <juce_core/juce_core.h>

// The one object per process that every plug-in instance shares through a
// juce::SharedResourcePointer: the first instance creates it, the last one destroys it. It is
// where process-wide background work (the daily update check) lives, so that ten instances in a
// session still make one request. Constructing it touches neither the network nor the disk.
class SharedServices
{
public:
    SharedServices() = default;

    JUCE_DECLARE_NON_COPYABLE(SharedServices)
};
