#include "presets/store/PresetValues.h"

#include "presets/store/PresetFile.h"
#include "presets/store/PresetStore.h"
#include "processor/parameters/StateMigration.h"

std::optional<size_t> findFactoryPreset(const std::vector<FactoryPreset>& presets, const juce::String& name)
{
    const auto wanted = name.trim();
    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i].name.equalsIgnoreCase(wanted))
            return i;
    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i].formerName.isNotEmpty() && presets[i].formerName.equalsIgnoreCase(wanted))
            return i;
    return std::nullopt;
}

void applyFactoryPreset(ParameterSet& parameters, const FactoryPreset& preset)
{
    // Compared exactly, as the store compares: only a value that differs is set.
    for (const auto& parameter : parameters.parameters())
    {
        if (parameter->getParameterID() == ParamIds::masterBypass)
            continue;
        const auto defaultValue = parameter->getDefaultValue();
        if (parameter->getValue() != defaultValue)
            parameters.setNormalised(*parameter, defaultValue);
    }

    for (const auto& [id, value] : preset.values)
    {
        auto* parameter = parameters.find(id);
        if (parameter == nullptr || id == ParamIds::masterBypass)
            continue;
        const auto& range = parameter->getNormalisableRange();
        const auto normalised = range.convertTo0to1(range.snapToLegalValue(value));
        if (parameter->getValue() != normalised)
            parameters.setNormalised(*parameter, normalised);
    }
}

std::optional<AppliedPresetFile> applyPresetFile(ParameterSet& parameters, const juce::File& file,
                                                 const juce::String& productName)
{
    auto preset = readPresetFile(file, productName);
    if (!preset.has_value())
        return std::nullopt;

    // Whatever bypass the file carries (any number of entries with its ID) goes, and the current
    // one is handed over in its place.
    auto& state = preset->state;
    while (auto* child = findChildWithId(state, ParamIds::masterBypass))
        state.removeChildElement(child, true);
    if (auto* bypass = parameters.find(ParamIds::masterBypass))
    {
        auto* child = state.createNewChildElement("PARAM");
        child->setAttribute("id", ParamIds::masterBypass);
        child->setAttribute("value", bypass->convertFrom0to1(bypass->getValue()));
    }

    // A state the restore does not take (its element is named in another letter case) leaves the
    // values as they were, and the preset still counts as loaded, as in the store.
    AppliedPresetFile applied;
    parameters.restoreState(std::move(state), &applied.skipped);
    parameters.announceValues();
    // Named by its file, as the store names a user preset, whatever name the file carries inside.
    applied.name = PresetStore::limitPresetName(file.getFileNameWithoutExtension());
    return applied;
}
