#include "processor/parameters/StateXml.h"

namespace
{
const juce::Identifier stateTag{"Parameters"};

std::vector<juce::RangedAudioParameter*> rangedParameters(juce::AudioProcessorValueTreeState& parameters)
{
    std::vector<juce::RangedAudioParameter*> ranged;
    for (auto* parameter : parameters.processor.getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            ranged.push_back(r);
    return ranged;
}

std::vector<StoredParameterDefault> parameterDefaults(juce::AudioProcessorValueTreeState& parameters)
{
    std::vector<StoredParameterDefault> defaults;
    for (auto* parameter : rangedParameters(parameters))
    {
        const auto& range = parameter->getNormalisableRange();
        defaults.push_back({parameter->getParameterID(),
                            static_cast<double>(parameter->convertFrom0to1(parameter->getDefaultValue())),
                            static_cast<double>(range.start), static_cast<double>(range.end)});
    }
    return defaults;
}
} // namespace

std::unique_ptr<juce::XmlElement> createStateXml(juce::AudioProcessorValueTreeState& parameters, int version)
{
    // copyState flushes the parameter values into the tree and copies it under the state's lock.
    auto xml = parameters.copyState().createXml();
    if (xml == nullptr)
        xml = std::make_unique<juce::XmlElement>(stateTag);

    // Written in the one form a restored state is kept in (one PARAM per parameter in the table's
    // order, each value in its shortest exact form, and only the attributes of the version; the
    // caller adds the host's), so that a fresh instance and one restored from the same settings
    // save the same text, whichever format's host asks.
    return keptStateXml(*xml, parameterDefaults(parameters), version);
}

juce::StringArray restoreState(juce::AudioProcessorValueTreeState& parameters, int currentVersion,
                               const StateMigration& migrate, juce::XmlElement xml)
{
    const auto ranged = rangedParameters(parameters);
    const auto defaults = parameterDefaults(parameters);

    juce::StringArray skipped;
    if (!repairStateXml(xml, currentVersion, migrate, defaults, &skipped))
        return skipped;
    const auto kept = keptStateXml(xml, defaults, currentVersion);
    parameters.replaceState(juce::ValueTree::fromXml(*kept));

    // The parameter state writes a value only when it differs from the one it holds in the
    // parameter's own units, so a switch a host left at 0.63 (which reads as on) would stay there
    // when the state says 1, and a knob a hair off its stored value would keep the hair. After a
    // restore every parameter holds exactly the normalised form of its stored value.
    for (auto* parameter : ranged)
    {
        const auto stored = storedParameterValue(*kept, parameter->getParameterID());
        if (!stored.has_value())
            continue;

        const auto exact = parameter->convertTo0to1(static_cast<float>(*stored));
        if (parameter->getValue() != exact)
            parameter->setValueNotifyingHost(exact);
    }
    return skipped;
}
