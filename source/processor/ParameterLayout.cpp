/*
 * Builds the framework's parameter layout from the spec list. Each spec becomes a bool, choice or
 * float parameter under a version-1 id, in the order the specs are listed.
 */
#include "ParameterLayout.h"

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& spec : parameterSpecs())
    {
        const juce::ParameterID id{spec.id, 1};
        switch (spec.kind)
        {
        case ParameterSpec::Kind::boolean:
            // Any default of 0.5 or above starts the switch on.
            layout.add(std::make_unique<juce::AudioParameterBool>(id, spec.name, spec.defaultValue >= 0.5f));
            break;
        case ParameterSpec::Kind::choice:
            // The default value is truncated to a choice index.
            layout.add(std::make_unique<juce::AudioParameterChoice>(id, spec.name, spec.choices,
                                                                    static_cast<int>(spec.defaultValue)));
            break;
        case ParameterSpec::Kind::number:
        {
            // The parser keeps a reference to spec, so the spec list must outlive the parameter.
            // Typed text goes through valueFromTypedText.
            auto attributes = juce::AudioParameterFloatAttributes()
                                  .withLabel(spec.label)
                                  .withValueFromStringFunction([&spec](const juce::String& typed)
                                                               { return valueFromTypedText(spec, typed); });
            // Without a text function, the float keeps the framework's default display.
            if (spec.text)
                attributes = attributes.withStringFromValueFunction(spec.text);
            layout.add(std::make_unique<juce::AudioParameterFloat>(id, spec.name, spec.range,
                                                                   spec.defaultValue, attributes));
            break;
        }
        }
    }
    return layout;
}
