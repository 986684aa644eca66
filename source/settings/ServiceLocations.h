#pragma once

#include <juce_core/juce_core.h>

// Where the process-wide services keep and fetch what they share: the per-user settings file, the
// maker's site the update check asks and the check's cache. Plug-ins in a host use the per-user
// places; tests and tools give places of their own to the services they construct.
struct ServiceLocations
{
    juce::File settingsFile;
    juce::String siteAddress; // https, no trailing slash
    juce::File updateCacheFile;

    // Settings.xml in the "Olvenmark DSP" folder of the user's application data, the maker's address
    // this build was configured with, and update-check.txt in the "Olvenmark Audio" folder of the
    // user's (roaming) application data.
    static ServiceLocations perUser();
};
