#pragma once

#include "dsp/output/BrickwallLimiter.h"
#include "dsp/output/DryDelayLine.h"
#include "processor/engine/MeterReadings.h"
#include "dsp/output/WidthStage.h"
#include "dsp/eq/ConsoleEq.h"
#include "dsp/filters/CutFilter.h"
#include "dsp/oversampling/OversampledSection.h"
#include "dsp/dynamics/TransientShaper.h"
#include "presets/store/PresetStore.h"
#include "settings/SharedServices.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

// The plug-in's audio processor: owns the parameters, the preset store, the DSP chain and the
// readings the editor polls.
class WrenfoldStripAudioProcessor : public juce::AudioProcessor
{
public:
    WrenfoldStripAudioProcessor();
    ~WrenfoldStripAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    // The host's flush (on stop or locate): clears all audio state, so nothing played before the
    // flush comes out after it. Real-time safe.
    void reset() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    // A host's own bypass where the host has no bypass parameter to set: the same latency-matched,
    // faded dry path as the strip's Bypass switch, which keeps its own setting.
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // 1 = dBFS, 0 = VU; 1 = IN (after the input gain), 0 = OUT. Set by the editor, saved with the state.
    std::atomic<int> outputMeter{1};
    std::atomic<int> outputMeterSource{0};

    juce::AudioProcessorValueTreeState parameters;
    PresetStore presetStore;

    // The services every instance in the process shares; the editor's update tag shows their check.
    SharedServices& getServices() { return *services; }

    static constexpr int chunkSize = 32;

    // Where the transient shaper runs (true = after the oversampled section) and how far its
    // position fade is in (1 = fully in place). Moves only on the audio thread.
    bool transientShaperIsPost() const { return transientPositionPost; }
    float transientPositionFadeLevel() const { return transientPositionFade.getCurrentValue(); }

private:
    struct RawParameters
    {
        explicit RawParameters(juce::AudioProcessorValueTreeState& state);
        std::atomic<float>* get(const char* id) const;

        juce::AudioProcessorValueTreeState& state;
        std::atomic<float>*transientOn, *filtersOn, *eqOn, *compressorOn, *tapeOn, *masterBypass,
            *compressorMode, *punch, *sustain, *lowCut, *highCut, *lowFreq, *lowGain, *lowMidFreq,
            *lowMidGain, *highMidFreq, *highMidGain, *highShelfFreq, *highShelfGain, *compressorThreshold,
            *compressorAttack, *compressorRelease, *compressorMakeup, *tapeType, *tapeSaturation, *wowFlutter,
            *tapeMix, *outputGain, *inputGain, *lowShape, *highShape, *lowMidQ, *highMidQ, *transientPosition,
            *lowDynamic, *lowDynamicThreshold, *lowMidDynamic, *lowMidDynamicThreshold, *highMidDynamic,
            *highMidDynamicThreshold, *highDynamic, *highDynamicThreshold, *compressorRatio, *compressorMix,
            *limit, *tapeBias, *width;
    };

    void processChain(juce::AudioBuffer<float>& buffer);
    void followTransport(int numSamples);
    void updateParameters(bool snap);
    void updateEqParameters(bool snap);
    void publishBandReadings();
    void resetDsp();
    void updateTransientPosition(bool requestedPost);

    juce::SharedResourcePointer<SharedServices> services;
    RawParameters raw;

    double sampleRate = 44100.0;
    double oversampledRate = 4.0 * 44100.0;
    int numChannels = 2;
    bool prepared = false;     // set by the first prepareToPlay; until then processBlock only fixes channels
    bool hostBypassed = false; // this block came through processBlockBypassed; audio thread only
    // The host's transport as the audio thread last saw it: rolling, and where the next block starts.
    bool transportRolling = false;
    juce::int64 nextTransportPosition = 0;
    int tapeDelaySamples = 0;

    juce::SmoothedValue<float> inputGain, outputGain, bypassMix, widthSmoother, tapeOnFade;
    juce::SmoothedValue<float> transientPositionFade;
    bool transientPositionPost = true;
    int transientPositionRampLength = 0;

    TransientShaper transientShaper;
    CutFilter lowCutFilter{CutFilter::Kind::lowCut};
    CutFilter highCutFilter{CutFilter::Kind::highCut};
    ConsoleEq consoleEq;
    OversampledSection oversampledSection;
    WidthStage widthStage;
    BrickwallLimiter limiter;
    int widthMode = WidthStage::normal;

    DryDelayLine dryDelay;
    float dryChunk[2][chunkSize] = {};

public:
    // Written by the audio thread at the end of every block, polled by the editor's meters.
    MeterReadings meterReadings;
};
