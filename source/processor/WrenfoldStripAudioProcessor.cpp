#include "processor/WrenfoldStripAudioProcessor.h"

#include "presets/store/FactoryPresets.h"
#include "processor/parameters/ParameterIntake.h"
#include "processor/parameters/ParameterLayout.h"
#include "processor/parameters/StateXml.h"
#include "settings/UntrustedXml.h"

namespace
{
const juce::String productName{"Olvenmark Channel Strip"};
} // namespace

namespace
{
SharedServices& servicesOf(std::optional<juce::SharedResourcePointer<SharedServices>>& shared,
                           SharedServices* given)
{
    if (given != nullptr)
        return *given;
    return shared.emplace().get();
}
} // namespace

WrenfoldStripAudioProcessor::WrenfoldStripAudioProcessor(const juce::File& userPresetFolder,
                                                         SharedServices* servicesToUse)
    : AudioProcessor(BusesProperties()
                         .withInput("Input", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      parameters(*this, nullptr, "Parameters", createParameterLayout()),
      presetStore(parameters, currentStateVersion, migrateState, productName, createFactoryPresets(),
                  userPresetFolder),
      services(servicesOf(processServices, servicesToUse))
{
    for (size_t i = 0; i < rawValues.size(); ++i)
    {
        rawValues[i] = parameters.getRawParameterValue(parameterTable()[i].id);
        jassert(rawValues[i] != nullptr);
    }

    if (!presetStore.getFactoryPresets().empty())
        presetStore.setCurrentPreset(presetStore.getFactoryPresets().front().name, 0, {});

    presetStore.beforePresetChosen = [this] { programs.settlePendingProgram(); };
    presetStore.onPresetLoaded = [this]
    {
        programs.settlePendingProgram();
        updateHostDisplay(juce::AudioProcessor::ChangeDetails().withProgramChanged(true));
    };
}

WrenfoldStripAudioProcessor::~WrenfoldStripAudioProcessor() = default;

const juce::String WrenfoldStripAudioProcessor::getName() const
{
    return productName;
}

double WrenfoldStripAudioProcessor::getTailLengthSeconds() const
{
    return StripEngine::tailSeconds;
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
    return createStripEditor(*this);
}

bool WrenfoldStripAudioProcessor::hasEditor() const
{
    return true;
}

int WrenfoldStripAudioProcessor::getNumPrograms()
{
    return programs.count();
}

int WrenfoldStripAudioProcessor::getCurrentProgram()
{
    return programs.current();
}

void WrenfoldStripAudioProcessor::setCurrentProgram(int index)
{
    programs.select(index);
}

const juce::String WrenfoldStripAudioProcessor::getProgramName(int index)
{
    return programs.name(index);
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
    // A program a host sent a moment ago is saved as loaded, whichever thread asks.
    programs.writePendingProgram(*xml);
    xml->setAttribute("outputMeter", outputMeter.load() == MeterScale::dbfs ? "dBFS" : "VU");
    xml->setAttribute("outputMeterSource", outputMeterSource.load() == MeterSource::input ? "IN" : "OUT");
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

    // The restored values are what plays from now on, not a program a host sent before them; every
    // copy of the values must agree before the state replaces them.
    programs.settlePendingProgram();
    restoreState(parameters, currentStateVersion, migrateState, *xml);
    restartAtNextBlock.store(true);

    presetStore.restoreCurrentPreset(xml->getStringAttribute("preset"),
                                     xml->getBoolAttribute("presetModified"));
    outputMeter.store(xml->getStringAttribute("outputMeter") == "dBFS" ? MeterScale::dbfs : MeterScale::vu);
    outputMeterSource.store(xml->getStringAttribute("outputMeterSource") == "IN" ? MeterSource::input
                                                                                 : MeterSource::output);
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

ParameterValues WrenfoldStripAudioProcessor::parameterValues() const
{
    ParameterValues values;
    for (size_t i = 0; i < rawValues.size(); ++i)
        values.raw[i] = rawValues[i]->load();
    return values;
}

StripSettings WrenfoldStripAudioProcessor::currentSettings() const
{
    auto values = parameterValues();
    programs.readPendingProgram(values);
    auto settings = stripSettingsFrom(values);
    settings.bypass = settings.bypass || hostBypassed;
    return settings;
}

void WrenfoldStripAudioProcessor::prepareToPlay(double sampleRate, int)
{
    // A rate the chain does not support (or not a rate at all: hosts have sent NaN, negative and
    // absurd rates) prepares nothing: the processor stays unprepared and suspended, which the
    // format wrappers take as a refused activation (an LV2 instantiation fails). Nothing is sized
    // from such a rate.
    if (!StripEngine::supportsSampleRate(sampleRate))
    {
        prepared = false;
        suspendProcessing(true);
        return;
    }
    suspendProcessing(false);

    restartAtNextBlock.store(false);
    const auto latency = engine.prepare(sampleRate, getTotalNumOutputChannels(),
                                        StripEngine::widthModeFromEnvironment(), currentSettings());
    prepared = true;
    transportRolling = false;
    setLatencySamples(latency);
}

void WrenfoldStripAudioProcessor::releaseResources()
{
    engine.clearGainReductionReading();
}

void WrenfoldStripAudioProcessor::reset()
{
    if (prepared)
        engine.reset();
}

// Everything in the chain is a function of the audio it was given except the tape's wow and
// flutter, which run on their own. When the host starts its transport, or jumps it, they take the
// phase they have at that timeline position, so that a bounce or an export from a position sounds
// the same on every run (and like an offline render from there) whatever played before it.
std::optional<juce::int64> WrenfoldStripAudioProcessor::followTransport(int numSamples)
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

    const bool jumped = rolling && (!transportRolling || position != nextTransportPosition);
    transportRolling = rolling;
    nextTransportPosition = position + numSamples;
    return jumped ? std::optional<juce::int64>(position) : std::nullopt;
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

    const auto channels = std::min(buffer.getNumChannels(), monoToStereo ? 2 : numInputs);
    if (!prepared || channels <= 0)
        return;

    const auto settings = currentSettings();
    if (restartAtNextBlock.exchange(false))
    {
        engine.restart(settings);
        transportRolling = false;
    }
    const auto timelineJump = followTransport(numSamples);
    if (!engine.process(settings, buffer.getArrayOfWritePointers(), channels, numSamples, timelineJump))
        if (!buffer.hasBeenCleared())
            buffer.clear();
}
