// Loads the built bundle from disk through JUCE's own VST3 hosting, as a host would.
#include "common/JuceTestEnvironment.h"
#include "host/HostedInstance.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
juce::File bundle()
{
    // The binary sits at <bundle>/Contents/x86_64-linux/<name>.so.
    return juce::File(OLVENMARK_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
}

class HostedBundle : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bundle().isDirectory()) << bundle().getFullPathName();
        format.findAllTypesForFile(types, bundle().getFullPathName());
        ASSERT_EQ(types.size(), 1);
    }

    std::unique_ptr<juce::AudioPluginInstance> createInstance(double sampleRate = 44100.0,
                                                              int blockSize = 512)
    {
        return olvenmark::test::createInstance(format, *types[0], sampleRate, blockSize);
    }

    static juce::AudioProcessorParameter* find(juce::AudioPluginInstance& instance, const juce::String& name)
    {
        for (auto* p : instance.getParameters())
            if (p->getName(100) == name)
                return p;
        return nullptr;
    }

    // The host state with the plug-in's own XML replaced, as a host would hand back a project
    // saved by another session.
    static juce::MemoryBlock withPluginState(const juce::MemoryBlock& hostState,
                                             const juce::XmlElement& pluginXml)
    {
        juce::MemoryBlock replacement;
        juce::AudioProcessor::copyXmlToBinary(pluginXml, replacement);
        return withPluginContainer(hostState, replacement);
    }

    // The same with the plug-in's container given as bytes, for content no XmlElement can hold.
    static juce::MemoryBlock withPluginContainer(const juce::MemoryBlock& hostState,
                                                 const juce::MemoryBlock& replacement)
    {
        return olvenmark::test::vst3StateWithPluginContainer(hostState, replacement);
    }

    // The plug-in's own parameters as the host lists them (the wrapper may add a program parameter).
    static std::vector<juce::AudioProcessorParameter*> pluginParameters(juce::AudioPluginInstance& instance)
    {
        std::vector<juce::AudioProcessorParameter*> parameters;
        for (auto* p : instance.getParameters())
            if (!p->isMetaParameter() && p->getName(100) != "Program")
                parameters.push_back(p);
        return parameters;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
};
} // namespace

TEST_F(HostedBundle, ScanFindsOneEffectWithItsIdentity)
{
    const auto& d = *types[0];
    EXPECT_EQ(d.name, "Olvenmark Channel Strip");
    EXPECT_EQ(d.manufacturerName, "Olvenmark DSP");
    EXPECT_EQ(d.version, "1.2.0");
    EXPECT_TRUE(d.category.contains("Fx")) << d.category;
    EXPECT_FALSE(d.isInstrument);
    EXPECT_EQ(d.pluginFormatName, "VST3");
}

TEST_F(HostedBundle, ModuleInfoNamesTheThreeClasses)
{
    const auto info = juce::JSON::parse(bundle().getChildFile("Contents/Resources/moduleinfo.json"));
    ASSERT_TRUE(info.isObject());
    EXPECT_EQ(info["Name"].toString(), "Olvenmark Channel Strip");
    EXPECT_EQ(info["Version"].toString(), "1.2.0");
    EXPECT_EQ(info["Factory Info"]["Vendor"].toString(), "Olvenmark DSP");
    // The factory's web address and e-mail stay empty (the LV2 bundle names the maker's address).
    EXPECT_EQ(info["Factory Info"]["URL"].toString(), "");
    EXPECT_EQ(info["Factory Info"]["E-Mail"].toString(), "");
    const auto* classes = info["Classes"].getArray();
    ASSERT_NE(classes, nullptr);
    juce::StringArray categories;
    for (const auto& c : *classes)
    {
        categories.add(c["Category"].toString());
        EXPECT_EQ(c["Vendor"].toString(), "Olvenmark DSP");
        EXPECT_EQ(c["Version"].toString(), "1.2.0");
        EXPECT_EQ(c["SDKVersion"].toString(), "VST 3.7.12");
        EXPECT_EQ(c["Name"].toString(), "Olvenmark Channel Strip");
    }
    // Hosts pick classes by category; the order is the framework wrapper's own.
    categories.sort(false);
    EXPECT_EQ(categories, juce::StringArray({"Audio Module Class", "Component Controller Class",
                                             "Plugin Compatibility Class"}));
}

TEST_F(HostedBundle, InstanceShowsParametersWithDefaultTextsAndBypass)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->getName(), "Olvenmark Channel Strip");

    struct Expected
    {
        const char* name;
        const char* text;
    };
    const Expected expected[] = {
        {"Transient", "On"},
        {"Bypass", "Off"},
        {"Low Cut", "Off"},
        {"Low Bell Frequency", "60 Hz"},
        {"High Mid Frequency", "1.00 kHz"},
        {"Threshold", "0.0"},
        {"Attack", "0.20 ms"},
        {"Tape Type", "15 IPS"},
        {"Low Shape", "BELL Q 0.7"},
        {"Low Mid Q", "Q 0.80"},
        {"Transient Position", "Post"},
        {"Ratio", "4.0:1"},
        {"Limit", "Off"},
        {"Width", "100 %"},
        {"High Dynamic Threshold", "0.0"},
    };
    for (const auto& e : expected)
    {
        auto* p = find(*instance, e.name);
        ASSERT_NE(p, nullptr) << e.name;
        EXPECT_EQ(p->getCurrentValueAsText(), e.text) << e.name;
    }

    // The plug-in's parameters, in order; the wrapper may add its own program-change parameter.
    juce::StringArray names;
    for (auto* p : instance->getParameters())
        if (!p->isMetaParameter() && p->getName(100) != "Program")
            names.add(p->getName(100));
    ASSERT_EQ(names.size(), 47) << names.joinIntoString(", ");
    EXPECT_EQ(names[0], "Transient");
    EXPECT_EQ(names[46], "Width");

    auto* bypass = instance->getBypassParameter();
    ASSERT_NE(bypass, nullptr);
    EXPECT_EQ(bypass->getName(100), "Bypass");
}

TEST_F(HostedBundle, HostsShowEachUnitOnceAndReadTypedTextsBack)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);

    // Hosts print the unit label after the text; a text that carries its own unit has no label.
    for (auto* p : instance->getParameters())
    {
        const auto label = p->getLabel();
        if (label.isEmpty())
            continue;
        for (const auto value : {0.0f, 0.3f, 0.5f, 0.8f, 1.0f})
            EXPECT_FALSE(p->getText(value, 128).contains(label))
                << p->getName(100) << ": " << p->getText(value, 128) << " " << label;
    }
    EXPECT_EQ(find(*instance, "Low Bell")->getLabel(), "dB");
    EXPECT_EQ(find(*instance, "Saturation")->getLabel(), "%");
    EXPECT_EQ(find(*instance, "Limit")->getLabel(), "");
    EXPECT_EQ(find(*instance, "Width")->getLabel(), "");
    EXPECT_EQ(find(*instance, "Low Mid Q")->getLabel(), "");

    // Text typed into the host's field goes through the plug-in's own reading of it.
    struct Typed
    {
        const char* name;
        const char* text;
        const char* shows;
    };
    const Typed typed[] = {
        {"Release", "300 ms", "300 ms"},
        {"Low Bell Frequency", "60 Hz", "60 Hz"},
        {"Tape Type", "15 IPS", "15 IPS"},
        {"Low Mid Q", "Q 0.80", "Q 0.80"},
        {"Attack", "0.20 ms", "0.20 ms"},
        {"Low Shape", "BELL Q 0.7", "BELL Q 0.7"},
        {"Limit", "-3.0 dB", "-3.0 dB"},
        {"Width", "125 %", "125 %"},
        {"High Shelf Frequency", "12k", "12.0 kHz"},
        {"Low Bell", "-4.5", "-4.5"},
    };
    for (const auto& t : typed)
    {
        auto* p = find(*instance, t.name);
        ASSERT_NE(p, nullptr) << t.name;
        EXPECT_EQ(p->getText(p->getValueForText(t.text), 128), t.shows) << t.name << " \"" << t.text << "\"";
    }
}

TEST_F(HostedBundle, StateRoundTripsThroughTheHost)
{
    auto first = createInstance();
    ASSERT_NE(first, nullptr);
    auto* gain = find(*first, "Low Mid");
    auto* width = find(*first, "Width");
    ASSERT_TRUE(gain != nullptr && width != nullptr);
    gain->setValueNotifyingHost(0.75f);
    width->setValueNotifyingHost(0.75f);

    juce::MemoryBlock state;
    first->getStateInformation(state);
    const auto pluginXml = olvenmark::test::vst3PluginState(state);
    ASSERT_NE(pluginXml, nullptr);
    EXPECT_EQ(pluginXml->getIntAttribute("stateVersion"), 8);
    EXPECT_DOUBLE_EQ(pluginXml->getChildByAttribute("id", "width")->getDoubleAttribute("value"), 125.0);

    auto second = createInstance();
    ASSERT_NE(second, nullptr);
    second->setStateInformation(state.getData(), (int)state.getSize());
    EXPECT_EQ(find(*second, "Low Mid")->getCurrentValueAsText(), "6.0");
    EXPECT_EQ(find(*second, "Width")->getCurrentValueAsText(), "125 %");
}

TEST_F(HostedBundle, FactoryPresetsAreTheHostsPrograms)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(instance->getNumPrograms(), 23);
    EXPECT_EQ(instance->getProgramName(7), "Drum Smash");
    EXPECT_EQ(instance->getProgramName(16), "Spoken / Podcast");
    EXPECT_EQ(instance->getProgramName(22), "Gentle Master Warmth");
    juce::StringArray names;
    for (int i = 0; i < instance->getNumPrograms(); ++i)
        names.addIfNotAlreadyThere(instance->getProgramName(i));
    EXPECT_EQ(names.size(), 23);

    instance->setCurrentProgram(7);
    EXPECT_EQ(find(*instance, "Compressor FET")->getCurrentValueAsText(), "On");
    EXPECT_EQ(find(*instance, "Threshold")->getCurrentValueAsText(), "-30.0");
    EXPECT_EQ(find(*instance, "Punch")->getCurrentValueAsText(), "+20");

    juce::MemoryBlock state;
    instance->getStateInformation(state);
    const auto pluginXml = olvenmark::test::vst3PluginState(state);
    ASSERT_NE(pluginXml, nullptr);
    EXPECT_EQ(pluginXml->getStringAttribute("preset"), "Drum Smash");
    EXPECT_EQ(pluginXml->getStringAttribute("presetModified"), "0");
}

TEST_F(HostedBundle, FormerPresetNameRestoresTheRenamedPresetWithoutTouchingParameters)
{
    auto first = createInstance();
    ASSERT_NE(first, nullptr);
    find(*first, "Saturation")->setValueNotifyingHost(0.33f);
    juce::MemoryBlock state;
    first->getStateInformation(state);
    auto pluginXml = olvenmark::test::vst3PluginState(state);
    ASSERT_NE(pluginXml, nullptr);
    pluginXml->setAttribute("preset", "Lo-Fi Cassette");
    pluginXml->setAttribute("presetModified", "1");

    auto second = createInstance();
    ASSERT_NE(second, nullptr);
    const auto renamed = withPluginState(state, *pluginXml);
    second->setStateInformation(renamed.getData(), (int)renamed.getSize());
    EXPECT_EQ(find(*second, "Saturation")->getCurrentValueAsText(), "33");
    EXPECT_EQ(find(*second, "Tape Type")->getCurrentValueAsText(), "15 IPS");

    juce::MemoryBlock saved;
    second->getStateInformation(saved);
    const auto savedXml = olvenmark::test::vst3PluginState(saved);
    ASSERT_NE(savedXml, nullptr);
    EXPECT_EQ(savedXml->getStringAttribute("preset"), "Cassette Lo-Fi");
}

namespace
{
juce::AudioBuffer<float> renderHosted(juce::AudioPluginInstance& instance,
                                      const juce::AudioBuffer<float>& input, int blockSize)
{
    juce::AudioBuffer<float> output(input);
    juce::MidiBuffer midi;
    for (int start = 0; start < output.getNumSamples(); start += blockSize)
    {
        const auto n = std::min(blockSize, output.getNumSamples() - start);
        juce::AudioBuffer<float> block(output.getArrayOfWritePointers(), output.getNumChannels(), start, n);
        instance.processBlock(block, midi);
    }
    return output;
}

// Level of (output - input delayed by latency) relative to the input, in dB, from sample `from` on.
double residualDb(const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, int latency,
                  int from)
{
    double error = 0.0, signal = 0.0;
    for (int c = 0; c < in.getNumChannels(); ++c)
        for (int i = from; i < in.getNumSamples(); ++i)
        {
            const double reference = in.getSample(c, i - latency);
            const double d = out.getSample(c, i) - reference;
            error += d * d;
            signal += reference * reference;
        }
    return 10.0 * std::log10(error / signal);
}

juce::AudioBuffer<float> sineBuffer(double frequency, double sampleRate, int samples)
{
    juce::AudioBuffer<float> buffer(2, samples);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample(
                c, i,
                0.5f * (float)std::sin(2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate +
                                       0.7 * c));
    return buffer;
}
} // namespace

class HostedNeutralChain : public HostedBundle
{
protected:
    // An instance at the given rate with every section switched off and the output stage neutral
    // (limit off, width 100 %), prepared, and run for a moment so that every ramp has settled.
    std::unique_ptr<juce::AudioPluginInstance> neutral(double sampleRate)
    {
        auto instance = createInstance(sampleRate, blockSize);
        if (instance == nullptr)
            return nullptr;
        for (const auto* name : {"Transient", "Filters", "EQ", "Compressor", "Tape"})
        {
            auto* p = find(*instance, name);
            EXPECT_NE(p, nullptr) << name;
            if (p != nullptr)
                p->setValueNotifyingHost(0.0f);
        }
        EXPECT_EQ(find(*instance, "Limit")->getCurrentValueAsText(), "Off");
        EXPECT_EQ(find(*instance, "Width")->getCurrentValueAsText(), "100 %");
        instance->prepareToPlay(sampleRate, blockSize);
        juce::AudioBuffer<float> silence(2, (int)(0.1 * sampleRate));
        silence.clear();
        renderHosted(*instance, silence, blockSize);
        return instance;
    }

    // Not a multiple of the plug-in's 32-sample chunks.
    static constexpr int blockSize = 441;
};

// With every section off the strip is a pure delay by its reported latency: the oversampler's
// linear-phase filters leave only their passband ripple, at every frequency up to the top octave.
TEST_F(HostedNeutralChain, IsThePureReportedLatencyUpToTheTopOctave)
{
    struct Case
    {
        double sampleRate;
        int expectedLatency; // 0 when not pinned here
        std::vector<double> frequencies;
    };
    const auto relative = [](double rate) {
        return std::vector<double>{100.0, 0.05 * rate, 0.2 * rate, 0.36 * rate};
    };
    const Case cases[] = {
        {44100.0, 60 + 265 + 66, {100.0, 1000.0, 5000.0, 10000.0, 16000.0}},
        {48000.0, 60 + 288 + 72, {100.0, 1000.0, 5000.0, 10000.0, 16000.0, 0.36 * 48000.0}},
        {96000.0, 60 + 576 + 144, relative(96000.0)},
        {8000.0, 0, relative(8000.0)},
        {22050.0, 0, relative(22050.0)},
        {32000.0, 0, relative(32000.0)},
        {88200.0, 0, relative(88200.0)},
        {192000.0, 0, relative(192000.0)},
        {384000.0, 0, relative(384000.0)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sampleRate);
        auto instance = neutral(c.sampleRate);
        ASSERT_NE(instance, nullptr);
        const auto latency = instance->getLatencySamples();
        if (c.expectedLatency > 0)
        {
            EXPECT_EQ(latency, c.expectedLatency);
        }
        RecordProperty("latencyAt" + std::to_string((int)c.sampleRate), std::to_string(latency));

        for (const auto frequency : c.frequencies)
        {
            const auto in = sineBuffer(frequency, c.sampleRate, latency + 1024 + 8192);
            const auto out = renderHosted(*instance, in, blockSize);
            const auto db = residualDb(in, out, latency, latency + 1024);
            std::cout << c.sampleRate << " Hz host, " << frequency << " Hz sine: residual " << db << " dB\n";
            EXPECT_LT(db, -60.0) << frequency << " Hz";
        }
    }
}

TEST_F(HostedNeutralChain, ImpulseComesOutSymmetricAboutTheReportedLatency)
{
    for (double sampleRate : {44100.0, 48000.0, 96000.0})
    {
        SCOPED_TRACE(sampleRate);
        auto instance = neutral(sampleRate);
        ASSERT_NE(instance, nullptr);
        const auto latency = instance->getLatencySamples();
        const int at = 100;
        juce::AudioBuffer<float> in(2, at + latency + 200);
        in.clear();
        in.setSample(0, at, 1.0f);
        in.setSample(1, at, -0.5f);
        const auto out = renderHosted(*instance, in, blockSize);

        const auto centre = at + latency;
        EXPECT_GT(out.getSample(0, centre), 0.8f);
        for (int k = 1; k < 100; ++k)
        {
            ASSERT_NEAR(out.getSample(0, centre - k), out.getSample(0, centre + k), 1e-6f) << k;
            ASSERT_NEAR(out.getSample(1, centre - k), out.getSample(1, centre + k), 1e-6f) << k;
            ASSERT_LT(std::abs(out.getSample(0, centre + k)), out.getSample(0, centre)) << k;
        }
        // The filters' whole response lies within 60 samples either side.
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            if (std::abs(i - centre) > 60)
            {
                ASSERT_EQ(out.getSample(0, i), 0.0f) << i;
            }
        }
    }
}

// A host's own validation: random values on every parameter, save, random values again, restore,
// compare. Every value comes back exactly as a fresh instance restores the same state, and every
// switch lands exactly on the position its first random value read as, even when the second
// random value already read the same way.
TEST_F(HostedBundle, RandomValuesComeBackExactlyAfterARestore)
{
    auto instance = createInstance();
    auto fresh = createInstance();
    ASSERT_TRUE(instance != nullptr && fresh != nullptr);
    const auto parameters = pluginParameters(*instance);
    const auto reference = pluginParameters(*fresh);
    ASSERT_EQ(parameters.size(), 47u);
    ASSERT_EQ(reference.size(), 47u);

    int switches = 0;
    juce::Random random(47);
    for (int round = 0; round < 4; ++round)
    {
        std::vector<float> first;
        for (auto* p : parameters)
        {
            first.push_back(random.nextFloat());
            p->setValue(first.back());
        }
        juce::MemoryBlock state;
        instance->getStateInformation(state);

        for (auto* p : parameters)
            p->setValue(random.nextFloat());
        instance->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        fresh->setStateInformation(state.getData(), static_cast<int>(state.getSize()));

        for (size_t i = 0; i < parameters.size(); ++i)
        {
            const auto name = parameters[i]->getName(100);
            EXPECT_EQ(parameters[i]->getValue(), reference[i]->getValue()) << name << " in round " << round;
            if (parameters[i]->isDiscrete() && parameters[i]->getNumSteps() == 2)
            {
                ++switches;
                EXPECT_EQ(parameters[i]->getValue(), first[i] >= 0.5f ? 1.0f : 0.0f)
                    << name << " in round " << round;
            }
        }
    }
    EXPECT_EQ(switches, 4 * 12) << "eleven switches and the two-position choice, in each round";
}

// A project whose plug-in state nests 100,000 levels deep, or is larger than any real state, is refused
// inside the real bundle: the host neither crashes nor sees anything change.
TEST_F(HostedBundle, OversizedOrDeepPluginStateInsideAProjectChangesNothing)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    const auto parameters = pluginParameters(*instance);
    juce::MemoryBlock state;
    instance->getStateInformation(state);

    auto container = [](const juce::MemoryBlock& text)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out(block, false);
        out.writeInt(0x21324356);
        out.writeInt(static_cast<int>(text.getSize()));
        out.write(text.getData(), text.getSize());
        out.writeByte(0);
        out.flush();
        return block;
    };
    const juce::String head = "<Parameters stateVersion=\"8\"><PARAM id=\"lowMidGain\" value=\"6\"/>";

    juce::MemoryBlock deep, huge;
    {
        juce::MemoryOutputStream out(deep, false);
        out << head << juce::String::repeatedString("<a>", 100000)
            << juce::String::repeatedString("</a>", 100000) << "</Parameters>";
    }
    {
        juce::MemoryOutputStream out(huge, false);
        // Four times the limit is enough to show the wiring; the 50 MB case runs in-process.
        out << "<!-- " << juce::String::repeatedString(" ", 4 << 20) << " -->" << head << "</Parameters>";
    }

    std::vector<float> before;
    for (auto* p : parameters)
        before.push_back(p->getValue());

    for (const auto* text : {&deep, &huge})
    {
        const auto project = withPluginContainer(state, container(*text));
        instance->setStateInformation(project.getData(), static_cast<int>(project.getSize()));
        for (size_t i = 0; i < parameters.size(); ++i)
            EXPECT_EQ(parameters[i]->getValue(), before[i]) << parameters[i]->getName(100);
    }
    EXPECT_EQ(find(*instance, "Low Mid")->getCurrentValueAsText(), "0.0");
}
