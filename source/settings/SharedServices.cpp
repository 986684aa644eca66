#include "settings/SharedServices.h"

#ifndef OLVENMARK_MAKER_URL
#error "OLVENMARK_MAKER_URL (the maker's https address) comes from the build"
#endif

ServiceLocations ServiceLocations::perUser()
{
    // On Windows the cache is in the roaming application data (CSIDL_APPDATA); elsewhere in the
    // framework's per-user application data folder.
    return {SettingsFile::options().getDefaultFile(), SharedServices::makerAddress(),
            juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
                .getChildFile("Olvenmark Audio")
                .getChildFile("update-check.txt")};
}

SharedServices::SharedServices() : SharedServices(ServiceLocations::perUser()) {}

SharedServices::SharedServices(const ServiceLocations& locations)
    : settingsFile(locations.settingsFile),
      check(std::make_unique<UpdateCheck>(
          JucePlugin_Name, JucePlugin_VersionString, locations.siteAddress + "/downloads/versions.txt",
          locations.siteAddress + "/download/" + "channel-strip" + "/", locations.updateCacheFile))
{
}

// Destroying the check stops its thread (cancelling a download in progress) before anything else
// of the plug-in module goes away; the settings file writes a pending change as it goes.
SharedServices::~SharedServices() = default;

SettingsFile& SharedServices::settings()
{
    if (settingsObject == nullptr)
        settingsObject = std::make_unique<SettingsFile>(settingsFile);
    return *settingsObject;
}

juce::String SharedServices::makerAddress()
{
    return OLVENMARK_MAKER_URL;
}
