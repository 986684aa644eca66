#include "processor/HostPrograms.h"

#include "processor/parameters/ParameterIds.h"
#include "processor/parameters/StateMigration.h"

namespace
{
constexpr int pendingCheckMilliseconds = 20;

bool isMasterBypass(const juce::RangedAudioParameter& parameter)
{
    return parameter.getParameterID() == ParamIds::masterBypass;
}
} // namespace

HostPrograms::HostPrograms(PresetStore& storeToUse, juce::AudioProcessorValueTreeState& parametersToUse)
    : store(storeToUse), parameters(parametersToUse)
{
    for (const auto& entry : parameterTable())
    {
        auto* parameter = parameters.getParameter(entry.id);
        jassert(parameter != nullptr);
        listed.push_back(parameter);
        frameworkValues.push_back(parameters.getRawParameterValue(entry.id));
    }

    // What loading each program leaves every parameter at, as the preset store's load does: every
    // parameter at its default, then the row's values kept to the parameter's range and steps.
    for (const auto& preset : store.getFactoryPresets())
    {
        std::vector<float> values;
        for (auto* parameter : listed)
            values.push_back(parameter->getDefaultValue());
        for (const auto& [id, value] : preset.values)
            for (size_t i = 0; i < listed.size(); ++i)
                if (listed[i]->getParameterID() == id)
                {
                    const auto& range = listed[i]->getNormalisableRange();
                    values[i] = range.convertTo0to1(range.snapToLegalValue(value));
                }
        targets.push_back(std::move(values));
    }

    startTimer(pendingCheckMilliseconds);
}

HostPrograms::~HostPrograms()
{
    stopTimer();
}

int HostPrograms::count() const
{
    return std::max(1, static_cast<int>(store.getFactoryPresets().size()));
}

int HostPrograms::current() const
{
    if (const auto waiting = programOf(pending.load()); waiting >= 0)
        return waiting;
    const std::lock_guard<std::recursive_mutex> lock(store.getLock());
    const auto index = store.getCurrentFactoryIndex();
    return index >= 0 && !store.isModified() ? index : 0;
}

bool HostPrograms::isMessageThread() noexcept
{
    // Not the framework's own test, which takes a lock.
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager != nullptr &&
           messageManager->getCurrentMessageThread() == juce::Thread::getCurrentThreadId();
}

void HostPrograms::select(int index)
{
    if (!juce::isPositiveAndBelow(index, static_cast<int>(targets.size())))
        return;

    // Marked pending first: from here on the audio thread reads the values being set. Marked
    // again when they are set, in case the message thread told the listeners in between.
    markPending(index);
    const auto& values = targets[static_cast<size_t>(index)];
    for (size_t i = 0; i < listed.size(); ++i)
        if (!isMasterBypass(*listed[i]) && listed[i]->getValue() != values[i])
            listed[i]->setValue(values[i]);
    markPending(index);

    // On the message thread nothing needs to wait: hosts and controls hear of it at once.
    if (isMessageThread())
        completePendingProgram();
}

void HostPrograms::markPending(int index) noexcept
{
    const auto count = requests.fetch_add(1) + 1;
    pending.store((static_cast<std::uint64_t>(count) << 32) | static_cast<std::uint32_t>(index + 1));
}

void HostPrograms::readPendingProgram(ParameterValues& values) const noexcept
{
    if (programOf(pending.load()) < 0)
        return;
    for (size_t i = 0; i < listed.size(); ++i)
        values.raw[i] = listed[i]->convertFrom0to1(listed[i]->getValue());
}

void HostPrograms::notifyChangedParameters()
{
    // Told as a change made on the user's behalf, so hosts record it like a knob turn.
    for (size_t i = 0; i < listed.size(); ++i)
    {
        auto& parameter = *listed[i];
        const auto value = parameter.getValue();
        if (frameworkValues[i]->load() != parameter.convertFrom0to1(value))
        {
            parameter.beginChangeGesture();
            parameter.sendValueChangedMessageToListeners(value);
            parameter.endChangeGesture();
        }
    }
}

void HostPrograms::settlePendingProgram()
{
    auto request = pending.load();
    if (programOf(request) < 0)
        return;
    notifyChangedParameters();
    // A program requested meanwhile stays pending.
    pending.compare_exchange_strong(request, 0);
}

void HostPrograms::completePendingProgram()
{
    auto request = pending.load();
    const auto waiting = programOf(request);
    if (waiting < 0)
        return;

    notifyChangedParameters();
    store.setCurrentPreset(name(waiting), waiting, {});
    // A program requested meanwhile stays pending.
    pending.compare_exchange_strong(request, 0);
}

void HostPrograms::writePendingProgram(juce::XmlElement& state) const
{
    const auto waiting = programOf(pending.load());
    if (waiting < 0)
        return;

    for (auto* parameter : listed)
        if (auto* child = findChildWithId(state, parameter->getParameterID()))
            child->setAttribute("value", parameter->convertFrom0to1(parameter->getValue()));
    state.setAttribute("preset", name(waiting));
    state.setAttribute("presetModified", "0");
}

void HostPrograms::timerCallback()
{
    completePendingProgram();
}

juce::String HostPrograms::name(int index) const
{
    const auto& presets = store.getFactoryPresets();
    return juce::isPositiveAndBelow(index, presets.size()) ? presets[static_cast<size_t>(index)].name
                                                           : juce::String();
}
