#include "processor/parameters/ParameterIntake.h"

#include "dsp/DecibelsAndRounding.h"

namespace
{
// The level controls' lowest settings are far above it; -100 dB and below is silence.
float decibelsToGain(float db)
{
    return dsprules::decibelsToGain(db, -100.0f);
}

CutFilter::Settings cutFilter(const ParameterValues& values, Param position,
                              const std::vector<float>& tableWithoutOff)
{
    const auto p = values[position];
    return {juce::jlimit(0.0f, 1.0f, p), cutFrequencyAt(tableWithoutOff, p), values.isOn(Param::filtersOn)};
}

EqBand::Settings band(const ParameterValues& values, Param frequency, const std::vector<float>& table,
                      Param gain, Param shapeOrQ, Param dynamic, Param threshold)
{
    return {scaleValueAt(table, values[frequency]), values[gain], values[shapeOrQ], values.isOn(dynamic),
            values[threshold]};
}
} // namespace

StripSettings stripSettingsFrom(const ParameterValues& values)
{
    namespace T = ScaleTables;
    using P = Param;
    StripSettings s;
    s.inputGain = decibelsToGain(values[P::inputGain]);
    s.outputGain = decibelsToGain(values[P::outputGain]);
    s.width = values[P::width] * 0.01f;
    s.bypass = values.isOn(P::masterBypass);
    s.tapeOn = values.isOn(P::tapeOn);
    s.transient = {values[P::transientOn], values[P::punch], values[P::sustain],
                   values.isOn(P::transientPosition) ? TransientShaper::Place::post
                                                     : TransientShaper::Place::pre};

    s.tape.bias = values[P::tapeBias] * 0.01;
    s.tape.saturation = values[P::tapeSaturation] * 0.01;
    s.tape.type = values[P::tapeType];
    s.tape.wowFlutter = values[P::wowFlutter] * 0.01;
    s.tape.mix = values[P::tapeMix] * 0.01;

    auto& compressor = s.compressor;
    compressor.on = values.isOn(P::compressorOn);
    compressor.fet = values.isOn(P::compressorMode);
    compressor.thresholdDb = values[P::compressorThreshold];
    compressor.makeupGain = decibelsToGain(values[P::compressorMakeup]);
    compressor.ratio = values[P::compressorRatio];
    compressor.mix = values[P::compressorMix] * 0.01f;
    compressor.attackSeconds = scaleValueAt(T::compressorAttack(), values[P::compressorAttack]) * 0.001;
    compressor.releaseSeconds = scaleValueAt(T::compressorRelease(), values[P::compressorRelease]) * 0.001;

    s.lowCut = cutFilter(values, P::lowCut, T::lowCut());
    s.highCut = cutFilter(values, P::highCut, T::highCut());

    s.eq.eqOn = values.isOn(P::eqOn);
    s.eq.bands = {band(values, P::lowFreq, T::lowFreq(), P::lowGain, P::lowShape, P::lowDynamic,
                       P::lowDynamicThreshold),
                  band(values, P::lowMidFreq, T::lowMidFreq(), P::lowMidGain, P::lowMidQ, P::lowMidDynamic,
                       P::lowMidDynamicThreshold),
                  band(values, P::highMidFreq, T::highMidFreq(), P::highMidGain, P::highMidQ,
                       P::highMidDynamic, P::highMidDynamicThreshold),
                  band(values, P::highShelfFreq, T::highShelfFreq(), P::highShelfGain, P::highShape,
                       P::highDynamic, P::highDynamicThreshold)};
    s.limitDb = values[P::limit];
    return s;
}
