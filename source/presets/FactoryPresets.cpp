#include "FactoryPresets.h"

std::vector<FactoryPreset> createFactoryPresets()
{
    return {};
}
