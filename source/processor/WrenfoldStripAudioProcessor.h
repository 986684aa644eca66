#pragma once

#include "presets/store/PresetStore.h"
#include "processor/HostPrograms.h"
#include "processor/StripEditorConnection.h"
#include "processor/engine/StripEngine.h"
#include "processor/parameters/ParameterTable.h"
#include "settings/SharedServices.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <optional>

// The plug-in as hosts see it: the parameters, the saved state, the programs and the editor. Each
// block it reads the parameters into plain settings and hands them with the audio to the engine
// (StripEngine), which owns the chain and the readings the editor polls. The editor sees it only
// as a StripEditorConnection.
class WrenfoldStripAudioProcessor : public juce::AudioProcessor, public StripEditorConnection
{
public:
    // userPresetFolder: where the preset store keeps user presets; empty (as hosts create the
    // plug-in) means the user's own folder. servicesToUse: process-wide services of the caller's own,
    // which must outlive the processor; none (as hosts create the plug-in) means the services every
    // instance in the process shares.
    explicit WrenfoldStripAudioProcessor(const juce::File& userPresetFolder = {},
                                         SharedServices* servicesToUse = nullptr);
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

    // What the editor reaches (see StripEditorConnection).
    juce::AudioProcessorValueTreeState& getValueTreeState() override { return parameters; }
    MeterReadings& getMeterReadings() override { return engine.readings; }
    const MeterReadings& getMeterReadings() const { return engine.readings; }
    std::atomic<MeterScale>& getOutputMeterMode() override { return outputMeter; }
    std::atomic<MeterSource>& getOutputMeterSource() override { return outputMeterSource; }
    PresetStore& getPresetStore() override { return presetStore; }
    SharedServices& getServices() override { return services; }

    static constexpr int chunkSize = StripEngine::chunkSize;

private:
    // Every parameter's current raw value, in the order of the parameter list: what the intake
    // turns into the engine's settings.
    ParameterValues parameterValues() const;

    void processChain(juce::AudioBuffer<float>& buffer);
    std::optional<juce::int64> followTransport(int numSamples);
    StripSettings currentSettings() const;

    juce::AudioProcessorValueTreeState parameters;
    PresetStore presetStore;

    // 1 = dBFS, 0 = VU; 1 = IN (after the input gain), 0 = OUT. Set by the editor, saved with the state.
    std::atomic<MeterScale> outputMeter{MeterScale::dbfs};
    std::atomic<MeterSource> outputMeterSource{MeterSource::output};

    // The shared services, held for as long as this instance lives, unless the caller gave its own.
    std::optional<juce::SharedResourcePointer<SharedServices>> processServices;
    SharedServices& services;
    HostPrograms programs{presetStore, parameters};
    // The parameters' values as the framework keeps them, in the order of the parameter list.
    std::array<std::atomic<float>*, ParamIds::count> rawValues{};

    // A host's state restore is not automation: the next block starts from the restored values as
    // a fresh instance prepared with them would, instead of gliding there from the values before.
    std::atomic<bool> restartAtNextBlock{false};
    bool prepared = false;     // set by the first prepareToPlay; until then processBlock only fixes channels
    bool hostBypassed = false; // this block came through processBlockBypassed; audio thread only
    // The host's transport as the audio thread last saw it: rolling, and where the next block starts.
    bool transportRolling = false;
    juce::int64 nextTransportPosition = 0;

    StripEngine engine;
};
