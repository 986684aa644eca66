#include "processor/parameters/ParameterLayout.h"

std::vector<std::unique_ptr<juce::RangedAudioParameter>> createParameters()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;
    parameters.reserve(parameterTable().size());
    for (const auto& entry : parameterTable())
    {
        const juce::ParameterID id{entry.id, 1};
        switch (entry.kind)
        {
        case ParameterEntry::Kind::boolean:
            parameters.push_back(
                std::make_unique<juce::AudioParameterBool>(id, entry.name, entry.defaultValue >= 0.5f));
            break;
        case ParameterEntry::Kind::choice:
            parameters.push_back(std::make_unique<juce::AudioParameterChoice>(
                id, entry.name, entry.choices, static_cast<int>(entry.defaultValue)));
            break;
        case ParameterEntry::Kind::number:
        {
            auto attributes = juce::AudioParameterFloatAttributes()
                                  .withLabel(entry.label)
                                  .withValueFromStringFunction([&entry](const juce::String& typed)
                                                               { return valueFromTypedText(entry, typed); });
            if (entry.text)
                attributes = attributes.withStringFromValueFunction(entry.text);
            parameters.push_back(std::make_unique<juce::AudioParameterFloat>(id, entry.name, entry.range,
                                                                             entry.defaultValue, attributes));
            break;
        }
        }
    }
    return parameters;
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    auto parameters = createParameters();
    return {parameters.begin(), parameters.end()};
}
