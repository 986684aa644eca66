#include "processor/HostPrograms.h"

int HostPrograms::count() const
{
    return std::max(1, static_cast<int>(store.getFactoryPresets().size()));
}

int HostPrograms::current() const
{
    const std::lock_guard<std::recursive_mutex> lock(store.getLock());
    const auto index = store.getCurrentFactoryIndex();
    return index >= 0 && !store.isModified() ? index : 0;
}

void HostPrograms::select(int index)
{
    // The store's lock is not held across the load: it sets up to 94 host-visible parameter
    // changes, and a host answering those must never find the store locked (a host thread asking
    // for the state meanwhile would wait, or lock its own mutex in the opposite order).
    if (index != current())
        store.loadFactoryPreset(index);
}

juce::String HostPrograms::name(int index) const
{
    const auto& presets = store.getFactoryPresets();
    return juce::isPositiveAndBelow(index, presets.size()) ? presets[static_cast<size_t>(index)].name
                                                           : juce::String();
}
