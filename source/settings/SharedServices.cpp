#include "settings/SharedServices.h"

#ifndef OLVENMARK_MAKER_URL
#error "OLVENMARK_MAKER_URL (the maker's https address) comes from the build"
#endif

namespace
{
struct UpdateCheckOverride
{
    juce::CriticalSection lock;
    juce::String siteAddress;
    juce::File cacheFile;
};

UpdateCheckOverride& updateCheckOverride()
{
    static UpdateCheckOverride instance;
    return instance;
}

std::unique_ptr<UpdateCheck> makeUpdateCheck()
{
    auto& o = updateCheckOverride();
    const juce::ScopedLock lock(o.lock);
    const auto site = o.siteAddress.isNotEmpty() ? o.siteAddress : SharedServices::makerAddress();
    const auto cache = o.cacheFile != juce::File() ? o.cacheFile : SharedServices::defaultUpdateCacheFile();

    return std::make_unique<UpdateCheck>(JucePlugin_Name, JucePlugin_VersionString,
                                         site + "/downloads/versions.txt",
                                         site + "/download/" + "channel-strip" + "/", cache);
}
} // namespace

SharedServices::SharedServices() : check(makeUpdateCheck()) {}

// Destroying the check stops its thread (cancelling a download in progress) before anything else
// of the plug-in module goes away.
SharedServices::~SharedServices() = default;

juce::String SharedServices::makerAddress()
{
    return OLVENMARK_MAKER_URL;
}

void SharedServices::setUpdateCheckOverride(const juce::String& siteAddress, const juce::File& cacheFile)
{
    auto& o = updateCheckOverride();
    const juce::ScopedLock lock(o.lock);
    o.siteAddress = siteAddress;
    o.cacheFile = cacheFile;
}

juce::File SharedServices::defaultUpdateCacheFile()
{
    // On Windows this is the roaming application data (CSIDL_APPDATA); elsewhere the framework's
    // per-user application data folder.
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Olvenmark Audio")
        .getChildFile("update-check.txt");
}
