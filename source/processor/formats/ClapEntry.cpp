// What the CLAP module adds to the wrapper's entry: the processor it creates, with the preset
// loading of the CLAP host's browser, and the preset-discovery factory beside the plug-in factory.
#include "processor/formats/ClapPresetDiscovery.h"
#include "processor/formats/ClapStripProcessor.h"

#include <cstring>

// Called by the wrapper's entry for every factory it does not make itself.
const void* JUCE_CALLTYPE clapJuceExtensionCustomFactory(const char* factoryId);

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ClapStripProcessor();
}

const void* JUCE_CALLTYPE clapJuceExtensionCustomFactory(const char* factoryId)
{
    if (factoryId != nullptr && (std::strcmp(factoryId, CLAP_PRESET_DISCOVERY_FACTORY_ID) == 0 ||
                                 std::strcmp(factoryId, CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT) == 0))
        return clapPresetDiscoveryFactory();
    return nullptr;
}
