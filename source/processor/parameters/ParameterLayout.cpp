#include "processor/parameters/ParameterLayout.h"

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& entry : parameterTable())
    {
        const juce::ParameterID id{entry.id, 1};
        switch (entry.kind)
        {
        case ParameterEntry::Kind::boolean:
            layout.add(
                std::make_unique<juce::AudioParameterBool>(id, entry.name, entry.defaultValue >= 0.5f));
            break;
        case ParameterEntry::Kind::choice:
            layout.add(std::make_unique<juce::AudioParameterChoice>(id, entry.name, entry.choices,
                                                                    static_cast<int>(entry.defaultValue)));
            break;
        case ParameterEntry::Kind::number:
        {
            auto attributes = juce::AudioParameterFloatAttributes()
                                  .withLabel(entry.label)
                                  .withValueFromStringFunction([&entry](const juce::String& typed)
                                                               { return valueFromTypedText(entry, typed); });
            if (entry.text)
                attributes = attributes.withStringFromValueFunction(entry.text);
            layout.add(std::make_unique<juce::AudioParameterFloat>(id, entry.name, entry.range,
                                                                   entry.defaultValue, attributes));
            break;
        }
        }
    }
    return layout;
}
