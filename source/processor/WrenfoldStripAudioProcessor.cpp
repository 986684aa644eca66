// The processor in one file for now: the parameter intake, the chunk loop, section fades, bypass,
// the non-finite guard and the meter readings all work on the same per-block state. Moving the
// chain into an engine beneath the processor is the planned restructuring; until then they stay
// together so that the audio path reads in one place.

#include "WrenfoldStripAudioProcessor.h"

#include "processor/parameters/ParameterIds.h"
#include "processor/parameters/ParameterLayout.h"
#include "processor/parameters/StateXml.h"
#include "processor/parameters/UntrustedXml.h"
#include "editor/WrenfoldStripAudioProcessorEditor.h"
#include "presets/store/FactoryPresets.h"

namespace
{
const juce::String productName{"Olvenmark Channel Strip"};

float decibelsToGain(float db)
{
    return db > -100.0f ? std::pow(10.0f, db / 20.0f) : 0.0f;
}

int roundHalfToEven(double x)
{
    return static_cast<int>(std::nearbyint(x));
}
} // namespace

WrenfoldStripAudioProcessor::RawParameters::RawParameters(juce::AudioProcessorValueTreeState& s) : state(s)
{
    using namespace ParamIds;
    transientOn = get(ParamIds::transientOn);
    filtersOn = get(ParamIds::filtersOn);
    eqOn = get(ParamIds::eqOn);
    compressorOn = get(ParamIds::compressorOn);
    tapeOn = get(ParamIds::tapeOn);
    masterBypass = get(ParamIds::masterBypass);
    compressorMode = get(ParamIds::compressorMode);
    punch = get(ParamIds::punch);
    sustain = get(ParamIds::sustain);
    lowCut = get(ParamIds::lowCut);
    highCut = get(ParamIds::highCut);
    lowFreq = get(ParamIds::lowFreq);
    lowGain = get(ParamIds::lowGain);
    lowMidFreq = get(ParamIds::lowMidFreq);
    lowMidGain = get(ParamIds::lowMidGain);
    highMidFreq = get(ParamIds::highMidFreq);
    highMidGain = get(ParamIds::highMidGain);
    highShelfFreq = get(ParamIds::highShelfFreq);
    highShelfGain = get(ParamIds::highShelfGain);
    compressorThreshold = get(ParamIds::compressorThreshold);
    compressorAttack = get(ParamIds::compressorAttack);
    compressorRelease = get(ParamIds::compressorRelease);
    compressorMakeup = get(ParamIds::compressorMakeup);
    tapeType = get(ParamIds::tapeType);
    tapeSaturation = get(ParamIds::tapeSaturation);
    wowFlutter = get(ParamIds::wowFlutter);
    tapeMix = get(ParamIds::tapeMix);
    outputGain = get(ParamIds::outputGain);
    inputGain = get(ParamIds::inputGain);
    lowShape = get(ParamIds::lowShape);
    highShape = get(ParamIds::highShape);
    lowMidQ = get(ParamIds::lowMidQ);
    highMidQ = get(ParamIds::highMidQ);
    transientPosition = get(ParamIds::transientPosition);
    lowDynamic = get(ParamIds::lowDynamic);
    lowDynamicThreshold = get(ParamIds::lowDynamicThreshold);
    lowMidDynamic = get(ParamIds::lowMidDynamic);
    lowMidDynamicThreshold = get(ParamIds::lowMidDynamicThreshold);
    highMidDynamic = get(ParamIds::highMidDynamic);
    highMidDynamicThreshold = get(ParamIds::highMidDynamicThreshold);
    highDynamic = get(ParamIds::highDynamic);
    highDynamicThreshold = get(ParamIds::highDynamicThreshold);
    compressorRatio = get(ParamIds::compressorRatio);
    compressorMix = get(ParamIds::compressorMix);
    limit = get(ParamIds::limit);
    tapeBias = get(ParamIds::tapeBias);
    width = get(ParamIds::width);
}

std::atomic<float>* WrenfoldStripAudioProcessor::RawParameters::get(const char* id) const
{
    auto* pointer = state.getRawParameterValue(id);
    jassert(pointer != nullptr);
    return pointer;
}

WrenfoldStripAudioProcessor::WrenfoldStripAudioProcessor()
    : AudioProcessor(BusesProperties()
                         .withInput("Input", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      parameters(*this, nullptr, "Parameters", createParameterLayout()),
      presetStore(parameters, currentStateVersion, migrateState, productName, createFactoryPresets()),
      raw(parameters)
{
    if (!presetStore.getFactoryPresets().empty())
        presetStore.setCurrentPreset(presetStore.getFactoryPresets().front().name, 0, {});

    presetStore.onPresetLoaded = [this]
    { updateHostDisplay(juce::AudioProcessor::ChangeDetails().withProgramChanged(true)); };
}

WrenfoldStripAudioProcessor::~WrenfoldStripAudioProcessor() = default;

const juce::String WrenfoldStripAudioProcessor::getName() const
{
    return productName;
}

double WrenfoldStripAudioProcessor::getTailLengthSeconds() const
{
    return 0.5;
}

bool WrenfoldStripAudioProcessor::acceptsMidi() const
{
    return false;
}

bool WrenfoldStripAudioProcessor::producesMidi() const
{
    return false;
}

bool WrenfoldStripAudioProcessor::isMidiEffect() const
{
    return false;
}

juce::AudioProcessorParameter* WrenfoldStripAudioProcessor::getBypassParameter() const
{
    // An LV2 host's bypass is its "enabled" port. Given a bypass parameter, the framework's LV2
    // client overwrites that parameter from the port on every block, so the strip's own Bypass
    // switch, its automation and a saved Bypass would be undone at once. Without one, the client
    // sends the host's bypass to processBlockBypassed, which takes the same faded dry path, and
    // the two bypasses stay independent. Other formats map the host's bypass onto the switch.
    if (wrapperType == wrapperType_LV2)
        return nullptr;
    return parameters.getParameter(ParamIds::masterBypass);
}

juce::AudioProcessorEditor* WrenfoldStripAudioProcessor::createEditor()
{
    return new WrenfoldStripAudioProcessorEditor(*this);
}

bool WrenfoldStripAudioProcessor::hasEditor() const
{
    return true;
}

int WrenfoldStripAudioProcessor::getNumPrograms()
{
    return std::max(1, static_cast<int>(presetStore.getFactoryPresets().size()));
}

int WrenfoldStripAudioProcessor::getCurrentProgram()
{
    const std::lock_guard<std::recursive_mutex> lock(presetStore.getLock());
    const auto index = presetStore.getCurrentFactoryIndex();
    return index >= 0 && !presetStore.isModified() ? index : 0;
}

void WrenfoldStripAudioProcessor::setCurrentProgram(int index)
{
    // The store's lock is not held across the load: it sets up to 94 host-visible parameter
    // changes, and a host answering those must never find the store locked (a host thread asking
    // for the state meanwhile would wait, or lock its own mutex in the opposite order).
    if (index != getCurrentProgram())
        presetStore.loadFactoryPreset(index);
}

const juce::String WrenfoldStripAudioProcessor::getProgramName(int index)
{
    const auto& presets = presetStore.getFactoryPresets();
    return juce::isPositiveAndBelow(index, presets.size()) ? presets[static_cast<size_t>(index)].name
                                                           : juce::String();
}

void WrenfoldStripAudioProcessor::changeProgramName(int, const juce::String&) {}

void WrenfoldStripAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    auto xml = createStateXml(parameters, currentStateVersion);
    {
        const std::lock_guard<std::recursive_mutex> lock(presetStore.getLock());
        xml->setAttribute("preset", presetStore.getCurrentName());
        xml->setAttribute("presetModified", presetStore.isModified() ? "1" : "0");
    }
    xml->setAttribute("outputMeter", outputMeter.load() == 1 ? "dBFS" : "VU");
    xml->setAttribute("outputMeterSource", outputMeterSource.load() == 1 ? "IN" : "OUT");
    copyXmlToBinary(*xml, destData);
}

void WrenfoldStripAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // Accepts only a block longer than 8 bytes that starts with the container's magic and gives a
    // positive length; the text read is the lesser of that length and the bytes present. The text
    // is a host project's, which may come from anywhere: it is refused when it is larger or nests
    // deeper than any state this plug-in writes, and parsed without ever opening what it names.
    const auto xml = parseUntrustedStateContainer(data, sizeInBytes);
    if (xml == nullptr)
        return;

    restoreState(parameters, currentStateVersion, migrateState, *xml);

    presetStore.restoreCurrentPreset(xml->getStringAttribute("preset"),
                                     xml->getBoolAttribute("presetModified"));
    outputMeter.store(xml->getStringAttribute("outputMeter") == "dBFS" ? 1 : 0);
    outputMeterSource.store(xml->getStringAttribute("outputMeterSource") == "IN" ? 1 : 0);
}

bool WrenfoldStripAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    if (out != mono && out != stereo)
        return false;
    return in == out || (in == mono && out == stereo);
}

void WrenfoldStripAudioProcessor::prepareToPlay(double newSampleRate, int)
{
    sampleRate = newSampleRate;
    oversampledRate = 4.0 * newSampleRate;
    numChannels = juce::jlimit(1, 2, getTotalNumOutputChannels());

    tapeDelaySamples = roundHalfToEven(0.006 * sampleRate);
    oversampledSection.prepare(sampleRate, numChannels, tapeDelaySamples);
    prepared = true;

    for (auto* smoother : {&bypassMix, &tapeOnFade})
        smoother->reset(sampleRate, 0.020);
    for (auto* smoother : {&inputGain, &outputGain, &widthSmoother})
        smoother->reset(sampleRate, 0.030);

    transientPositionRampLength = static_cast<int>(std::floor(0.008 * sampleRate));
    transientPositionFade.reset(transientPositionRampLength);
    transientPositionFade.setCurrentAndTargetValue(1.0f);
    transientPositionPost = raw.transientPosition->load() >= 0.5f;

    transientShaper.prepare(sampleRate);
    lowCutFilter.prepare(sampleRate);
    highCutFilter.prepare(sampleRate);
    consoleEq.prepare(sampleRate);
    limiter.prepare(sampleRate);
    widthStage.prepare(sampleRate);

    const auto widthVariable = juce::SystemStats::getEnvironmentVariable("OLVENMARK_WIDTH", {});
    widthMode = widthVariable.equalsIgnoreCase("allpass") ? WidthStage::allpass : WidthStage::normal;

    const auto limitDb = raw.limit->load();
    limiter.setLimit(limitDb, limitDb < -0.05f, true);

    resetDsp();
    updateParameters(true);
    transportRolling = false;

    // The oversampled section's delay (its filters' round trip, aligned to a whole host sample, plus
    // the tape delay) and the limiter's lookahead; both are exact whole-sample delays.
    const auto latency = oversampledSection.latencySamples() + limiter.lookahead();
    dryDelay.prepare(latency);
    setLatencySamples(latency);
}

void WrenfoldStripAudioProcessor::releaseResources()
{
    MeterReadings::store(meterReadings.compressorGainReductionDb, 0.0f);
}

void WrenfoldStripAudioProcessor::reset()
{
    if (prepared)
        resetDsp();
}

void WrenfoldStripAudioProcessor::resetDsp()
{
    oversampledSection.reset();
    widthStage.reset();
    limiter.reset();
    transientShaper.reset();
    lowCutFilter.reset();
    highCutFilter.reset();
    consoleEq.reset();
    for (auto& reading : meterReadings.bandCutDb)
        MeterReadings::store(reading, 0.0f);
    dryDelay.reset();
    for (auto* reading : {&meterReadings.compressorGainReductionDb, &meterReadings.limiterGainReductionDb,
                          &meterReadings.inputRms, &meterReadings.outputRms})
        MeterReadings::store(*reading, 0.0f);
}

void WrenfoldStripAudioProcessor::updateParameters(bool snap)
{
    auto to = [snap](auto& smoother, float target)
    {
        if (snap)
            smoother.setCurrentAndTargetValue(target);
        else
            smoother.setTargetValue(target);
    };

    to(inputGain, decibelsToGain(raw.inputGain->load()));
    to(outputGain, decibelsToGain(raw.outputGain->load()));
    to(widthSmoother, raw.width->load() * 0.01f);
    to(bypassMix, hostBypassed || raw.masterBypass->load() >= 0.5f ? 0.0f : 1.0f);
    const bool tapeOn = raw.tapeOn->load() >= 0.5f;
    const bool tapeWasIdle = !tapeOnFade.isSmoothing() && tapeOnFade.getTargetValue() <= 0.0f;
    to(tapeOnFade, tapeOn ? 1.0f : 0.0f);
    OversampledSection::TapeParameters tape;
    tape.bias = raw.tapeBias->load() * 0.01;
    tape.saturation = raw.tapeSaturation->load() * 0.01;
    tape.type = raw.tapeType->load();
    tape.wowFlutter = raw.wowFlutter->load() * 0.01;
    tape.mix = raw.tapeMix->load() * 0.01;
    tape.restart = tapeOn && tapeWasIdle;
    oversampledSection.setTapeParameters(tape, snap);
    transientShaper.setParameters(raw.transientOn->load(), raw.punch->load(), raw.sustain->load(), snap);

    OversampledSection::CompressorParameters compressor;
    compressor.on = raw.compressorOn->load() >= 0.5f;
    compressor.fet = raw.compressorMode->load() >= 0.5f;
    compressor.thresholdDb = raw.compressorThreshold->load();
    compressor.makeupGain = decibelsToGain(raw.compressorMakeup->load());
    compressor.ratio = raw.compressorRatio->load();
    compressor.mix = raw.compressorMix->load() * 0.01f;
    compressor.attackSeconds =
        scaleValueAt(ScaleTables::compressorAttack(), raw.compressorAttack->load()) * 0.001;
    compressor.releaseSeconds =
        scaleValueAt(ScaleTables::compressorRelease(), raw.compressorRelease->load()) * 0.001;
    oversampledSection.setCompressorParameters(compressor, snap);

    const bool filtersOn = raw.filtersOn->load() >= 0.5f;
    for (auto [filter, position, table] : {std::tuple{&lowCutFilter, raw.lowCut, &ScaleTables::lowCut()},
                                           std::tuple{&highCutFilter, raw.highCut, &ScaleTables::highCut()}})
    {
        const auto p = position->load();
        filter->setParameters({juce::jlimit(0.0f, 1.0f, p), cutFrequencyAt(*table, p), filtersOn}, snap);
    }

    updateEqParameters(snap);
}

void WrenfoldStripAudioProcessor::updateEqParameters(bool snap)
{
    namespace T = ScaleTables;
    struct BandSources
    {
        std::atomic<float>*frequency, *gain, *shapeOrQ, *dynamic, *threshold;
        const std::vector<float>& table;
    };
    const BandSources sources[ConsoleEq::numBands] = {
        {raw.lowFreq, raw.lowGain, raw.lowShape, raw.lowDynamic, raw.lowDynamicThreshold, T::lowFreq()},
        {raw.lowMidFreq, raw.lowMidGain, raw.lowMidQ, raw.lowMidDynamic, raw.lowMidDynamicThreshold,
         T::lowMidFreq()},
        {raw.highMidFreq, raw.highMidGain, raw.highMidQ, raw.highMidDynamic, raw.highMidDynamicThreshold,
         T::highMidFreq()},
        {raw.highShelfFreq, raw.highShelfGain, raw.highShape, raw.highDynamic, raw.highDynamicThreshold,
         T::highShelfFreq()},
    };

    ConsoleEq::Settings settings;
    settings.eqOn = raw.eqOn->load() >= 0.5f;
    for (size_t i = 0; i < settings.bands.size(); ++i)
    {
        const auto& source = sources[i];
        settings.bands[i] = {scaleValueAt(source.table, source.frequency->load()), source.gain->load(),
                             source.shapeOrQ->load(), source.dynamic->load() >= 0.5f,
                             source.threshold->load()};
    }
    consoleEq.setParameters(settings, snap);
}

void WrenfoldStripAudioProcessor::publishBandReadings()
{
    for (int band = 0; band < ConsoleEq::numBands; ++band)
    {
        MeterReadings::store(meterReadings.bandCutDb[band], consoleEq.bandCutDb(band));
        MeterReadings::store(meterReadings.bandLevelDb[band], consoleEq.bandLevelDb(band));
    }
}

void WrenfoldStripAudioProcessor::updateTransientPosition(bool requestedPost)
{
    if (requestedPost != transientPositionPost)
    {
        if (transientPositionFade.getTargetValue() > 0.0f)
            transientPositionFade.setTargetValue(0.0f);
        else if (!transientPositionFade.isSmoothing())
        {
            transientPositionPost = requestedPost;
            transientPositionFade.setTargetValue(1.0f);
        }
    }
    else if (transientPositionFade.getTargetValue() < 1.0f && !transientPositionFade.isSmoothing())
        transientPositionFade.setTargetValue(1.0f);
}

// Everything in the chain is a function of the audio it was given except the tape's wow and
// flutter, which run on their own. When the host starts its transport, or jumps it, they take the
// phase they have at that timeline position, so that a bounce or an export from a position sounds
// the same on every run (and like an offline render from there) whatever played before it.
void WrenfoldStripAudioProcessor::followTransport(int numSamples)
{
    bool rolling = false;
    juce::int64 position = 0;
    if (auto* playHead = getPlayHead())
        if (const auto info = playHead->getPosition())
            if (const auto time = info->getTimeInSamples(); info->getIsPlaying() && time.hasValue())
            {
                rolling = true;
                position = *time;
            }

    if (rolling && (!transportRolling || position != nextTransportPosition))
        oversampledSection.seekTimeline(position);
    transportRolling = rolling;
    nextTransportPosition = position + numSamples;
}

void WrenfoldStripAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    hostBypassed = false;
    processChain(buffer);
}

void WrenfoldStripAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    hostBypassed = true;
    processChain(buffer);
}

void WrenfoldStripAudioProcessor::processChain(juce::AudioBuffer<float>& buffer)
{
    const juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();
    const auto numInputs = getTotalNumInputChannels();
    const auto numOutputs = getTotalNumOutputChannels();
    const bool monoToStereo = numInputs == 1 && numOutputs == 2 && buffer.getNumChannels() >= 2;
    if (monoToStereo)
    {
        if (numSamples > 0 && !buffer.hasBeenCleared())
            buffer.copyFrom(1, 0, buffer, 0, 0, numSamples);
    }
    else
    {
        for (int channel = numInputs; channel < std::min(numOutputs, buffer.getNumChannels()); ++channel)
            buffer.clear(channel, 0, numSamples);
    }

    const auto channels = std::min({numChannels, buffer.getNumChannels(), monoToStereo ? 2 : numInputs});
    if (!prepared || channels <= 0)
        return;

    updateParameters(false);
    followTransport(numSamples);
    const bool post = raw.transientPosition->load() >= 0.5f;
    const auto limitDb = raw.limit->load();
    limiter.setLimit(limitDb, limitDb < -0.05f, false);

    float inputPeak = 0.0f, outputPeak = 0.0f, compressorReduction = 0.0f, limiterReduction = 0.0f;
    double inputSquares = 0.0, outputSquares = 0.0;
    bool fault = false;

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const auto n = std::min(chunkSize, numSamples - start);
        float* chunk[2] = {buffer.getWritePointer(0, start),
                           channels > 1 ? buffer.getWritePointer(1, start) : nullptr};

        for (int i = 0; i < n; ++i)
        {
            for (int c = 0; c < channels; ++c)
                dryChunk[c][i] = dryDelay.pushAndRead(c, chunk[c][i]);
            dryDelay.advance();
        }

        for (int i = 0; i < n; ++i)
        {
            const auto gain = inputGain.getNextValue();
            for (int c = 0; c < channels; ++c)
            {
                const auto x = chunk[c][i] * gain;
                chunk[c][i] = x;
                inputPeak = std::max(inputPeak, std::abs(x));
                inputSquares += static_cast<double>(x) * x;
            }
        }

        const auto tapeOnStart = tapeOnFade.getCurrentValue();
        const auto tapeOnEnd = tapeOnFade.skip(n);

        // The shaper runs at one of its two places per chunk and advances the position fade there.
        updateTransientPosition(post);
        if (!transientPositionPost)
            transientShaper.process(chunk, channels, n, transientPositionFade);

        lowCutFilter.process(chunk, channels, n);
        highCutFilter.process(chunk, channels, n);

        consoleEq.process(chunk, channels, n);
        publishBandReadings();

        compressorReduction = std::max(
            compressorReduction, oversampledSection.process(chunk, channels, n, tapeOnStart, tapeOnEnd));

        if (transientPositionPost)
            transientShaper.process(chunk, channels, n, transientPositionFade);

        const auto widthStart = widthSmoother.getCurrentValue();
        const auto widthEnd = widthSmoother.skip(n);
        widthStage.process(chunk, channels, n, widthStart, widthEnd, widthMode);

        limiterReduction = std::max(limiterReduction, limiter.process(chunk, channels, n));

        for (int i = 0; i < n; ++i)
        {
            const auto gain = outputGain.getNextValue();
            for (int c = 0; c < channels; ++c)
                chunk[c][i] *= gain;
        }

        for (int i = 0; i < n; ++i)
        {
            const auto mix = bypassMix.getNextValue();
            for (int c = 0; c < channels; ++c)
            {
                const auto dry = dryChunk[c][i];
                auto out = dry + mix * (chunk[c][i] - dry);
                if (!std::isfinite(out))
                {
                    out = 0.0f;
                    fault = true;
                }
                chunk[c][i] = out;
                outputPeak = std::max(outputPeak, std::abs(out));
                outputSquares += static_cast<double>(out) * out;
            }
        }
    }

    if (fault)
    {
        if (!buffer.hasBeenCleared())
            buffer.clear();
        resetDsp();
    }

    const auto mix = bypassMix.getCurrentValue();
    MeterReadings::store(meterReadings.compressorGainReductionDb, compressorReduction * mix);
    MeterReadings::store(meterReadings.limiterGainReductionDb, limiterReduction * mix);
    MeterReadings::store(meterReadings.inputPeak, inputPeak);
    MeterReadings::store(meterReadings.outputPeak, outputPeak);
    if (numSamples >= 1)
    {
        const auto count = static_cast<double>(channels) * numSamples;
        MeterReadings::store(meterReadings.inputRms, static_cast<float>(std::sqrt(inputSquares / count)));
        MeterReadings::store(meterReadings.outputRms, static_cast<float>(std::sqrt(outputSquares / count)));
    }
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new WrenfoldStripAudioProcessor();
}
