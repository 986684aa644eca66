#pragma once

#include "settings/UpdateCheck.h"

#include <juce_core/juce_core.h>

#include <memory>

// The one object per process that every plug-in instance shares through a
// juce::SharedResourcePointer: the first instance creates it, the last one destroys it. It is
// where process-wide background work (the daily update check) lives, so that ten instances in a
// session still make one request. Constructing it touches neither the network nor the disk: the
// update check waits until the first editor opens.
class SharedServices
{
public:
    SharedServices();
    ~SharedServices();

    UpdateCheck& updateCheck() { return *check; }

    // The maker's web address this build was configured with (https, no trailing slash).
    static juce::String makerAddress();

    // Where the update check of a new services object looks: the versions file and download page
    // under `siteAddress`, and the cache in `cacheFile`. Empty values restore the maker's address
    // and the per-user cache. Lets tests use a server of their own and keep away from the real
    // cache; shipped code never calls it.
    static void setUpdateCheckOverride(const juce::String& siteAddress, const juce::File& cacheFile);

    // "update-check.txt" in the "Olvenmark Audio" folder of the user's (roaming) application data.
    static juce::File defaultUpdateCacheFile();

private:
    std::unique_ptr<UpdateCheck> check;

    JUCE_DECLARE_NON_COPYABLE(SharedServices)
};
