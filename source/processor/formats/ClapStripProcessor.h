#pragma once

#include "processor/WrenfoldStripAudioProcessor.h"

#include <clap-juce-extensions/clap-juce-extensions.h>

// The processor as the CLAP module creates it: the same strip, which also loads a preset that a
// CLAP host's own preset browser picked (the factory rows and user files that
// ClapPresetDiscovery lists) through the same store calls as the preset bar.
class ClapStripProcessor : public WrenfoldStripAudioProcessor,
                           public clap_juce_extensions::clap_juce_audio_processor_capabilities
{
public:
    bool supportsPresetLoad() const noexcept override { return true; }

    // Main thread. A factory preset comes as the plug-in location with its name as the load key,
    // a user preset as a file. On failure the host is told why and every value stays as it was.
    bool presetLoadFromLocation(uint32_t locationKind, const char* location,
                                const char* loadKey) noexcept override;

private:
    bool loadFactoryPresetNamed(const juce::String& name);
    bool loadUserPresetFile(const juce::String& path);
};
