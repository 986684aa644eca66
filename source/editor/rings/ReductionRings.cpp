#include "editor/rings/ReductionRings.h"

#include "editor/rings/RingPainting.h"
#include "processor/parameters/ParameterIds.h"

#include <cmath>

ReductionRings::ReductionRings(juce::AudioProcessorValueTreeState& parameters,
                               const MeterReadings& meterReadings, const FaceplateLayout& layout,
                               juce::Component& faceplateComponent)
    : readings(meterReadings), faceplate(faceplateComponent)
{
    auto& compressor = states[compressorRing];
    compressor.knobLayout = rings::findKnobLayout(layout, ParamIds::compressorThreshold);
    compressor.gateParam = parameters.getParameter(ParamIds::compressorOn);
    compressor.maxDb = 20.0f;

    auto& limiter = states[limiterRing];
    limiter.knobLayout = rings::findKnobLayout(layout, ParamIds::limit);
    limiter.gateParam = parameters.getParameter(ParamIds::limit);
    limiter.isLimiter = true;
    limiter.maxDb = 12.0f;

    setInterceptsMouseClicks(false, false);
    setAccessible(false);
}

void ReductionRings::update(float powerLevel)
{
    for (auto& ring : states)
    {
        if (ring.knobLayout == nullptr || ring.gateParam == nullptr)
            continue;

        const auto gate = ring.gateParam->getValue();
        const auto active = ring.isLimiter ? gate < 0.999f : gate >= 0.5f;
        const auto reading = MeterReadings::load(ring.isLimiter ? readings.limiterGainReductionDb
                                                                : readings.compressorGainReductionDb);
        const auto target =
            active && std::isfinite(reading) ? juce::jlimit(0.0f, ring.maxDb, reading) * powerLevel : 0.0f;
        const auto previous = ring.value;
        ring.value = rings::step(ring.value, target);

        if (std::abs(ring.value - previous) > 0.02f || active != ring.lastActive)
        {
            ring.lastActive = active;
            faceplate.repaint(rings::square(*ring.knobLayout, 104.0f));
        }
    }
}

void ReductionRings::paint(juce::Graphics& g)
{
    for (const auto& r : states)
        if (r.knobLayout != nullptr && r.lastActive)
            rings::paint(g, *r.knobLayout, r.value / r.maxDb);
}
