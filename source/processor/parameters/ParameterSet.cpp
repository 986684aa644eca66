#include "processor/parameters/ParameterSet.h"

#include "processor/parameters/ParameterLayout.h"
#include "processor/parameters/StateMigration.h"

ParameterSet::ParameterSet() : objects(createParameters())
{
    jassert(objects.size() == raw.raw.size());
    // The parameter state starts each raw value from the default without snapping it, for its own
    // historical reasons; so do these, to stay the same bit for bit.
    for (size_t i = 0; i < objects.size(); ++i)
        raw.raw[i] = objects[i]->getNormalisableRange().convertFrom0to1(objects[i]->getDefaultValue());
}

juce::RangedAudioParameter* ParameterSet::find(const juce::String& id) const
{
    for (const auto& parameter : objects)
        if (parameter->getParameterID() == id)
            return parameter.get();
    return nullptr;
}

void ParameterSet::setNormalised(juce::RangedAudioParameter& parameter, float normalised)
{
    for (size_t i = 0; i < objects.size(); ++i)
    {
        if (objects[i].get() == &parameter)
        {
            parameter.setValue(normalised);
            follow(i);
            return;
        }
    }
    jassertfalse; // not one of this set's parameters
}

void ParameterSet::announceValues()
{
    for (size_t i = 0; i < objects.size(); ++i)
        follow(i);
}

// The parameter state's rule for a change: the raw value becomes the parameter's value in its own
// units, except that after the first change a value that is only a rounding error away is ignored.
void ParameterSet::follow(size_t index)
{
    auto& parameter = *objects[index];
    const auto newValue = parameter.convertFrom0to1(parameter.getValue());
    if (changedOnce[index] && juce::approximatelyEqual(raw.raw[index], newValue))
        return;
    raw.raw[index] = newValue;
    changedOnce[index] = true;
}

bool ParameterSet::restoreState(juce::XmlElement state, juce::StringArray* skipped)
{
    std::vector<StoredParameterDefault> defaults;
    for (const auto& parameter : objects)
    {
        const auto& range = parameter->getNormalisableRange();
        defaults.push_back({parameter->getParameterID(),
                            static_cast<double>(parameter->convertFrom0to1(parameter->getDefaultValue())),
                            static_cast<double>(range.start), static_cast<double>(range.end)});
    }

    juce::StringArray unusable;
    const bool usable = repairStateXml(state, currentStateVersion, migrateState, defaults, &unusable);
    if (skipped != nullptr)
        *skipped = unusable;
    if (!usable)
        return false;
    const auto kept = keptStateXml(state, defaults, currentStateVersion);

    for (size_t i = 0; i < objects.size(); ++i)
    {
        auto& parameter = *objects[i];
        const auto stored = storedParameterValue(*kept, parameter.getParameterID());
        if (!stored.has_value())
            continue;

        // The restore leaves every parameter at exactly its stored value; the raw value follows as
        // it follows any change.
        const auto exact = parameter.convertTo0to1(static_cast<float>(*stored));
        if (parameter.getValue() != exact)
            setNormalised(parameter, exact);
    }
    return true;
}
