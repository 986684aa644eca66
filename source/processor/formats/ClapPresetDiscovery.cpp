#include "processor/formats/ClapPresetDiscovery.h"

#include "presets/store/PresetCatalogue.h"
#include "presets/store/UserPresetFolder.h"

#include <juce_core/juce_core.h>

#include <cstring>
#include <memory>
#include <optional>

namespace
{
// The plug-in's identity as the module reports it (the CLAP ID comes from the build).
constexpr const char* clapPluginId = CLAP_ID;
constexpr const char* productName = JucePlugin_Name;
constexpr const char* makerName = JucePlugin_Manufacturer;

const clap_preset_discovery_provider_descriptor_t providerDescriptor{
    CLAP_VERSION, "com.olvenmark.channelstrip.presets", "Olvenmark Channel Strip presets", makerName};

const clap_universal_plugin_id_t pluginId{"clap", clapPluginId};

class PresetProvider
{
public:
    explicit PresetProvider(const clap_preset_discovery_indexer_t& indexerToUse)
        : indexer(indexerToUse), catalogue(productName),
          userFolderPath(catalogue.getUserPresetFolder().getFullPathName().toStdString())
    {
        provider.desc = &providerDescriptor;
        provider.provider_data = this;
        provider.init = [](const clap_preset_discovery_provider* p) { return self(p).init(); };
        provider.destroy = [](const clap_preset_discovery_provider* p) { delete &self(p); };
        provider.get_metadata = [](const clap_preset_discovery_provider* p, uint32_t kind,
                                   const char* location,
                                   const clap_preset_discovery_metadata_receiver_t* receiver)
        { return receiver != nullptr && self(p).getMetadata(kind, location, *receiver); };
        provider.get_extension = [](const clap_preset_discovery_provider*, const char*) -> const void*
        { return nullptr; };
    }

    const clap_preset_discovery_provider_t* get() const { return &provider; }

private:
    static PresetProvider& self(const clap_preset_discovery_provider* p)
    {
        return *static_cast<PresetProvider*>(p->provider_data);
    }

    bool init() const
    {
        const clap_preset_discovery_filetype_t fileType{"Olvenmark Channel Strip preset", "",
                                                        userPresetFileExtension + 1};
        const clap_preset_discovery_location_t factoryLocation{
            CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT, "Factory presets",
            CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr};
        // Declared whether or not the folder exists yet: it appears with the user's first save.
        const clap_preset_discovery_location_t userLocation{
            CLAP_PRESET_DISCOVERY_IS_USER_CONTENT, "User presets", CLAP_PRESET_DISCOVERY_LOCATION_FILE,
            userFolderPath.c_str()};
        return indexer.declare_filetype(&indexer, &fileType) &&
               indexer.declare_location(&indexer, &factoryLocation) &&
               indexer.declare_location(&indexer, &userLocation);
    }

    bool getMetadata(uint32_t kind, const char* location,
                     const clap_preset_discovery_metadata_receiver_t& receiver) const
    {
        try
        {
            if (kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN)
                return describeFactoryPresets(receiver);
            if (kind == CLAP_PRESET_DISCOVERY_LOCATION_FILE && location != nullptr)
                return describeUserPreset(juce::String::fromUTF8(location), receiver);
        }
        catch (...)
        {
            // Nothing may escape into the host's C call; the location is simply not indexed.
        }
        return false;
    }

    bool describeFactoryPresets(const clap_preset_discovery_metadata_receiver_t& receiver) const
    {
        for (const auto& preset : catalogue.getFactoryPresets())
        {
            // The name is the load key: it is what ClapStripProcessor looks the row up by.
            const auto name = preset.name.toStdString();
            if (!receiver.begin_preset(&receiver, name.c_str(), name.c_str()))
                return true;
            receiver.add_plugin_id(&receiver, &pluginId);
            receiver.set_flags(&receiver, CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT);
            receiver.add_creator(&receiver, makerName);
            if (preset.category.isNotEmpty())
                receiver.add_feature(&receiver, preset.category.toRawUTF8());
        }
        return true;
    }

    // One file of the user's folder, as the host's crawl hands it over. A file the store could not
    // load is reported to the host and left as it is; the crawl goes on with the next one.
    bool describeUserPreset(const juce::String& path,
                            const clap_preset_discovery_metadata_receiver_t& receiver) const
    {
        // A relative path would be read against whatever the host's working folder is.
        const auto name = juce::File::isAbsolutePath(path) ? catalogue.userPresetName(juce::File(path))
                                                           : std::optional<juce::String>();
        if (!name.has_value())
        {
            const auto message = "\"" + path + "\" is not a preset the plug-in can load.";
            receiver.on_error(&receiver, 0, message.toRawUTF8());
            return false;
        }

        // A preset file holds one preset, so it needs no load key.
        if (receiver.begin_preset(&receiver, name->toRawUTF8(), nullptr))
        {
            receiver.add_plugin_id(&receiver, &pluginId);
            receiver.set_flags(&receiver, CLAP_PRESET_DISCOVERY_IS_USER_CONTENT);
        }
        return true;
    }

    clap_preset_discovery_provider_t provider{};
    const clap_preset_discovery_indexer_t& indexer;
    const PresetCatalogue catalogue;
    const std::string userFolderPath;
};

uint32_t providerCount(const clap_preset_discovery_factory_t*)
{
    return 1;
}

const clap_preset_discovery_provider_descriptor_t*
providerDescriptorAt(const clap_preset_discovery_factory_t*, uint32_t index)
{
    return index == 0 ? &providerDescriptor : nullptr;
}

const clap_preset_discovery_provider_t* createProvider(const clap_preset_discovery_factory_t*,
                                                       const clap_preset_discovery_indexer_t* indexer,
                                                       const char* providerId)
{
    if (indexer == nullptr || providerId == nullptr || std::strcmp(providerId, providerDescriptor.id) != 0)
        return nullptr;
    try
    {
        return (new PresetProvider(*indexer))->get();
    }
    catch (...)
    {
        return nullptr;
    }
}

const clap_preset_discovery_factory_t factory{providerCount, providerDescriptorAt, createProvider};
} // namespace

const clap_preset_discovery_factory_t* clapPresetDiscoveryFactory()
{
    return &factory;
}
