#pragma once

#include "settings/ServiceLocations.h"
#include "settings/SettingsFile.h"
#include "settings/UpdateCheck.h"

#include <juce_core/juce_core.h>

#include <memory>

// The process-wide state every plug-in instance shares: the per-user settings file and the daily
// update check, so that ten instances in a session still make one request and agree on one window
// size. Instances reach it only through a juce::SharedResourcePointer (the processor holds one): the
// first instance creates it, the last one destroys it. Constructing it touches neither the network
// nor the disk: the update check waits until the first editor opens, and the settings file is read
// when an editor first asks for it.
class SharedServices
{
public:
    // The per-user locations, as every instance in a host uses.
    SharedServices();
    // Locations of the caller's own (tests, tools).
    explicit SharedServices(const ServiceLocations& locations);
    ~SharedServices();

    UpdateCheck& updateCheck() { return *check; }

    // The settings file, read on the first call. Message thread only, as the editor asks.
    SettingsFile& settings();

    // The maker's web address this build was configured with (https, no trailing slash).
    static juce::String makerAddress();

private:
    juce::File settingsFile;
    std::unique_ptr<SettingsFile> settingsObject;
    std::unique_ptr<UpdateCheck> check;

    JUCE_DECLARE_NON_COPYABLE(SharedServices)
};
