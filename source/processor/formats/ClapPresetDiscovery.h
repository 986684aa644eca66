#pragma once

#include <clap/factory/preset-discovery.h>

// The preset-discovery factory of the CLAP module: one provider, which shows a CLAP host's preset
// browser the factory presets (inside the plug-in, each loaded by its name) and the user's preset
// folder (files, marked as user content). It reads the factory table and the user's files only:
// no processor, parameter or window is created, so a host may index from any thread or process.
const clap_preset_discovery_factory_t* clapPresetDiscoveryFactory();
