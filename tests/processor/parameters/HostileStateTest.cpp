#include "common/JuceTestEnvironment.h"
#include "processor/WrenfoldStripAudioProcessor.h"
#include "processor/parameters/ParameterIds.h"

#include <chrono>
#include <gtest/gtest.h>
#include <iostream>

namespace
{
const juce::String outsideSecret = "OUTSIDE-SECRET-TEXT";

juce::MemoryBlock containerFor(const void* text, size_t length)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out(block, false);
    out.writeInt(0x21324356);
    out.writeInt(static_cast<int>(length));
    out.write(text, length);
    out.writeByte(0);
    out.flush();
    return block;
}

juce::MemoryBlock containerFor(const juce::String& text)
{
    return containerFor(text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::String stateBody(const juce::String& presetName, const juce::String& inside = {})
{
    return "<Parameters stateVersion=\"8\" preset=\"" + presetName +
           "\" presetModified=\"0\" outputMeter=\"dBFS\" outputMeterSource=\"IN\">"
           "<PARAM id=\"lowGain\" value=\"9\"/>" +
           inside + "</Parameters>";
}

class HostileState : public ::testing::Test
{
protected:
    void SetUp() override
    {
        outside = juce::File::getSpecialLocation(juce::File::tempDirectory)
                      .getChildFile("olvenmark-hostile-state-" + juce::Uuid().toString());
        ASSERT_TRUE(outside.createDirectory());
        processor.getPresetStore().loadFactoryPreset(2);
        auto* gain = processor.getValueTreeState().getParameter(ParamIds::lowGain);
        gain->setValueNotifyingHost(gain->convertTo0to1(-2.0f));
        processor.getOutputMeterMode() = MeterScale::vu;
    }

    void TearDown() override { outside.deleteRecursively(); }

    // Everything a restore could change, and everything a host could read back.
    juce::String everythingVisible()
    {
        juce::String s;
        for (auto* p : processor.getParameters())
            s << p->getValue() << ",";
        juce::MemoryBlock saved;
        processor.getStateInformation(saved);
        return s + "|" + processor.getPresetStore().getCurrentName() + "|" + saved.toString();
    }

    void expectRefused(const char* label, const juce::MemoryBlock& block)
    {
        const auto before = everythingVisible();
        const auto start = std::chrono::steady_clock::now();
        processor.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        std::cout << "[ refused  ] " << label << " (" << block.getSize() << " bytes) in " << took.count()
                  << " ms\n";

        EXPECT_EQ(everythingVisible(), before) << label;
        EXPECT_FALSE(everythingVisible().contains(outsideSecret)) << label;
        EXPECT_TRUE(processor.getPresetStore().isModified()) << label;
        EXPECT_EQ(processor.getOutputMeterMode().load(), MeterScale::vu) << label;
    }

    WrenfoldStripAudioProcessor processor;
    juce::File outside;
};
} // namespace

// Host state is a project file that may come from anywhere: it gets the same limits as preset files,
// and a refused state changes nothing at all (not even the preset selection or the meter flags).
TEST_F(HostileState, OversizedDeepOrDeclaringStatesChangeNothing)
{
    const auto dtd = outside.getChildFile("outside.dtd");
    ASSERT_TRUE(dtd.replaceWithText("<!ENTITY secret \"" + outsideSecret + "\">"));

    expectRefused("external DOCTYPE", containerFor("<!DOCTYPE Parameters SYSTEM \"" + dtd.getFullPathName() +
                                                   "\">" + stateBody("&secret;")));
    if (juce::File("/dev/zero").exists())
        expectRefused("/dev/zero as the DTD",
                      containerFor("<!DOCTYPE Parameters SYSTEM \"/dev/zero\">" + stateBody("&zero;")));
    expectRefused("100,000 nested elements",
                  containerFor(stateBody("Deep", juce::String::repeatedString("<a>", 100000) +
                                                     juce::String::repeatedString("</a>", 100000))));

    // 50 MB inside one container: a valid state behind a comment that long.
    juce::MemoryBlock huge;
    {
        juce::MemoryOutputStream out(huge, false);
        out << "<?xml version=\"1.0\"?><!-- ";
        juce::MemoryBlock spaces(1 << 20);
        spaces.fillWith(' ');
        for (int i = 0; i < 50; ++i)
            out.write(spaces.getData(), spaces.getSize());
        out << " -->" << stateBody("Huge");
    }
    expectRefused("50 MB state", containerFor(huge.getData(), huge.getSize()));

    // A well-formed state right after all that is restored as usual.
    const auto good = containerFor(stateBody("Kick"));
    processor.setStateInformation(good.getData(), static_cast<int>(good.getSize()));
    EXPECT_EQ(processor.getValueTreeState().getRawParameterValue(ParamIds::lowGain)->load(), 9.0f);
    EXPECT_EQ(processor.getPresetStore().getCurrentName(), "Kick");
    EXPECT_EQ(processor.getOutputMeterMode().load(), MeterScale::dbfs);
}
