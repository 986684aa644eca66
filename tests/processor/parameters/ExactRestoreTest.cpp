#include "common/JuceTestEnvironment.h"
#include "processor/WrenfoldStripAudioProcessor.h"
#include "processor/parameters/ParameterIds.h"

#include <gtest/gtest.h>
#include <random>

namespace
{
// Hosts may put any normalised value on any parameter; a switch then sits between its positions.
class ExactRestore : public ::testing::Test
{
protected:
    std::vector<juce::RangedAudioParameter*> parameters()
    {
        std::vector<juce::RangedAudioParameter*> all;
        for (auto* p : processor.getParameters())
            all.push_back(dynamic_cast<juce::RangedAudioParameter*>(p));
        return all;
    }

    static bool isSwitch(juce::RangedAudioParameter* p)
    {
        return dynamic_cast<juce::AudioParameterBool*>(p) != nullptr;
    }

    std::vector<float> setRandomValues(std::mt19937& random)
    {
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        std::vector<float> values;
        for (auto* p : parameters())
        {
            values.push_back(unit(random));
            p->setValueNotifyingHost(values.back());
        }
        return values;
    }

    juce::MemoryBlock save()
    {
        juce::MemoryBlock block;
        processor.getStateInformation(block);
        return block;
    }

    void restore(const juce::MemoryBlock& block)
    {
        processor.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
    }

    // What the state holds for each parameter, in normalised form.
    std::vector<float> heldBy(const juce::MemoryBlock& block)
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
        std::vector<float> values;
        for (auto* p : parameters())
        {
            auto* child = xml->getChildByAttribute("id", p->getParameterID());
            values.push_back(child == nullptr
                                 ? -1.0f
                                 : p->convertTo0to1(static_cast<float>(child->getDoubleAttribute("value"))));
        }
        return values;
    }

    void expectExactly(const std::vector<float>& expected, const char* when)
    {
        const auto all = parameters();
        for (size_t i = 0; i < all.size(); ++i)
            EXPECT_EQ(all[i]->getValue(), expected[i]) << all[i]->getParameterID() << " " << when;
    }

    // A user preset folder of the test's own, so a saved preset never lands in the user's.
    juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getChildFile("olvenmark-exact-" + juce::Uuid().toString());
    WrenfoldStripAudioProcessor processor{folder};
};
} // namespace

// A host's own check: random values, save, random values again, restore, compare. Every value
// comes back exactly as the state holds it, and every switch lands exactly on 0 or 1.
TEST_F(ExactRestore, StateRestoreGivesEveryParameterExactlyItsStoredValue)
{
    std::mt19937 random(8);
    for (int round = 0; round < 20; ++round)
    {
        const auto first = setRandomValues(random);
        const auto saved = save();
        const auto held = heldBy(saved);

        setRandomValues(random);
        restore(saved);
        expectExactly(held, "after restore");

        const auto all = parameters();
        for (size_t i = 0; i < all.size(); ++i)
        {
            if (!isSwitch(all[i]))
                continue;
            EXPECT_EQ(all[i]->getValue(), first[i] >= 0.5f ? 1.0f : 0.0f) << all[i]->getParameterID();
        }
    }
}

// The case that slipped through: the state says "on" and the switch already reads as on, from an
// in-between value. It must still be rewritten, and the host must hear of it.
TEST_F(ExactRestore, SwitchReadingAsOnIsRewrittenWhenTheStateSaysOn)
{
    auto* tape = processor.getValueTreeState().getParameter(ParamIds::tapeOn);
    auto* fet = processor.getValueTreeState().getParameter(ParamIds::compressorMode);
    tape->setValueNotifyingHost(1.0f);
    fet->setValueNotifyingHost(0.0f);
    const auto saved = save();

    tape->setValueNotifyingHost(0.63f);
    fet->setValueNotifyingHost(0.37f);
    ASSERT_EQ(tape->getValue(), 0.63f);

    struct Listener : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged(int, float value) override { heard.push_back(value); }
        void parameterGestureChanged(int, bool) override {}
        std::vector<float> heard;
    } listener;
    tape->addListener(&listener);
    restore(saved);
    tape->removeListener(&listener);

    EXPECT_EQ(tape->getValue(), 1.0f);
    EXPECT_EQ(fet->getValue(), 0.0f);
    EXPECT_EQ(listener.heard, std::vector<float>{1.0f});
}

// Loading a preset (a factory row or a file) leaves every parameter exactly at the preset's value,
// whatever in-between values the host left behind.
TEST_F(ExactRestore, PresetLoadsGiveEveryParameterExactlyThePresetsValue)
{

    std::mt19937 random(3);
    setRandomValues(random);
    ASSERT_TRUE(processor.getPresetStore().savePreset("Exact").wasOk());
    const auto file = processor.getPresetStore().getCurrentUserPresetFile();
    const auto document = juce::parseXML(juce::File(file));
    ASSERT_NE(document, nullptr);
    const auto* fileState = document->getChildByName("Parameters");
    ASSERT_NE(fileState, nullptr);

    const auto all = parameters();
    std::vector<float> expected;
    for (auto* p : all)
    {
        auto* child = fileState->getChildByAttribute("id", p->getParameterID());
        expected.push_back(child == nullptr
                               ? -1.0f // the bypass, which files never carry
                               : p->convertTo0to1(static_cast<float>(child->getDoubleAttribute("value"))));
    }

    for (int round = 0; round < 10; ++round)
    {
        setRandomValues(random);

        // A file load keeps the bypass where it is (on or off), written back exactly.
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i]->getParameterID() == ParamIds::masterBypass)
                expected[i] = all[i]->convertTo0to1(all[i]->convertFrom0to1(all[i]->getValue()));

        ASSERT_TRUE(processor.getPresetStore().loadUserPreset(file));
        expectExactly(expected, "after a file load");
    }

    const auto& factory = processor.getPresetStore().getFactoryPresets();
    for (size_t index = 0; index < factory.size(); ++index)
    {
        setRandomValues(random);
        // A factory load does not touch the bypass at all.
        std::vector<float> row;
        for (auto* p : all)
            row.push_back(p->getParameterID() == ParamIds::masterBypass ? p->getValue()
                                                                        : p->getDefaultValue());
        for (const auto& [id, value] : factory[index].values)
            for (size_t i = 0; i < all.size(); ++i)
                if (all[i]->getParameterID() == id && id != juce::String(ParamIds::masterBypass))
                    row[i] = all[i]->convertTo0to1(value);

        processor.getPresetStore().loadFactoryPreset(static_cast<int>(index));
        expectExactly(row, factory[index].name.toRawUTF8());
    }

    folder.deleteRecursively();
}
