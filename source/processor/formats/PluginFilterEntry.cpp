// The framework's plug-in factory function for the VST3 and LV2 modules. It is compiled into those
// modules rather than the shared code: the CLAP module defines its own (ClapEntry.cpp), which
// creates the processor with the CLAP host's extras.
#include "processor/WrenfoldStripAudioProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new WrenfoldStripAudioProcessor();
}
