#include "processor/parameters/ParameterSet.h"
#include "common/JuceTestEnvironment.h"
#include "common/ParameterHost.h"
#include "processor/parameters/ParameterIds.h"
#include "processor/parameters/StateXml.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// A ParameterSet stands in for the plug-in's parameters wherever the engine runs without a plug-in
// instance (the render tool, the bench, the chain tests), so what it gives must be what the
// plug-in's audio thread reads after the same changes, to the last bit: an offline render is only
// the plug-in's sound if every raw value is. Each case makes the same changes to a set and to the
// real parameter state and compares every raw value exactly.
namespace
{
void expectSameRawValues(const ParameterSet& set, juce::AudioProcessorValueTreeState& state)
{
    const auto& values = set.values();
    for (size_t i = 0; i < values.raw.size(); ++i)
    {
        const auto& id = parameterTable()[i].id;
        EXPECT_EQ(values.raw[i], state.getRawParameterValue(id)->load()) << id;
    }
}

// One host change, normalised, made to both.
struct Change
{
    const char* id;
    float normalised;
};

void change(ParameterSet& set, ParameterHost& host, const Change& c)
{
    auto* inSet = set.find(c.id);
    ASSERT_NE(inSet, nullptr) << c.id;
    set.setNormalised(*inSet, c.normalised);
    host.parameters.getParameter(c.id)->setValueNotifyingHost(c.normalised);
}

// Changes whose raw values are not plain: points between the marks of scale knobs, a switch and a
// choice left between their settings, values past the ends, and a change back to the default.
const std::vector<Change> awkwardChanges = {
    {ParamIds::lowFreq, 0.3337f},
    {ParamIds::compressorAttack, 0.71f},
    {ParamIds::tapeType, 0.123457f},
    {ParamIds::lowMidQ, 0.9999f},
    {ParamIds::compressorRatio, 0.42f},
    {ParamIds::transientPosition, 0.4f},
    {ParamIds::eqOn, 0.63f},
    {ParamIds::width, 1.0f},
    {ParamIds::inputGain, -0.5f},
    {ParamIds::outputGain, 1.5f},
    {ParamIds::lowCut, 0.0123f},
    {ParamIds::highShape, 0.77f},
    {ParamIds::compressorRelease, 0.5f},
    {ParamIds::lowFreq, 0.0f},
};
} // namespace

TEST(ParameterValuesWithoutAPlugin, StartsWithTheRawValuesOfANewInstance)
{
    ParameterHost host;
    const ParameterSet set;
    ASSERT_EQ(set.parameters().size(), static_cast<size_t>(ParamIds::count));
    expectSameRawValues(set, host.parameters);
}

TEST(ParameterValuesWithoutAPlugin, HostChangesLeaveTheRawValuesThePluginHolds)
{
    ParameterHost host;
    ParameterSet set;
    for (const auto& c : awkwardChanges)
        change(set, host, c);
    expectSameRawValues(set, host.parameters);
    EXPECT_EQ(set.find("noSuchParameter"), nullptr);
}

// After its first change, the parameter state ignores a change that moves a raw value by no more
// than a rounding error. Found here rather than written down, so it follows the ranges.
TEST(ParameterValuesWithoutAPlugin, AChangeOfARoundingErrorIsIgnoredAsThePluginIgnoresIt)
{
    int pairs = 0;
    for (size_t p = 0; p < static_cast<size_t>(ParamIds::count) && pairs < 3; ++p)
    {
        const auto probe = createParameters();
        auto& parameter = *probe[p];
        for (int k = 1; k < 4000 && pairs < 3; ++k)
        {
            const auto first = static_cast<float>(k) / 4000.0f;
            const auto second = std::nextafter(first, 1.0f);
            parameter.setValue(first);
            const auto before = parameter.convertFrom0to1(parameter.getValue());
            parameter.setValue(second);
            const auto after = parameter.convertFrom0to1(parameter.getValue());
            if (before == after || !juce::approximatelyEqual(before, after))
                continue;

            SCOPED_TRACE(parameter.getParameterID() + " at " + juce::String(first, 7));
            ParameterHost host;
            ParameterSet set;
            const auto id = parameter.getParameterID();
            change(set, host, {id.toRawUTF8(), first});
            change(set, host, {id.toRawUTF8(), second});
            EXPECT_EQ(set.values().raw[p], before);
            expectSameRawValues(set, host.parameters);
            ++pairs;
        }
    }
    ASSERT_GT(pairs, 0) << "no change of a rounding error found to test with";
}

// Saved states as hosts and preset files bring them: each restored into a set and into the real
// parameter state that had both been moved the same way first, so that what a state leaves out
// (or cannot be used) shows as a default, and a refused state as the values left alone.
TEST(ParameterValuesWithoutAPlugin, StatesRestoreAsThePluginRestoresThem)
{
    struct Case
    {
        const char* what;
        juce::String xml;
        int unusable;
    };
    const std::vector<Case> cases = {
        {"odd values between the marks and a switch between its settings",
         "<Parameters stateVersion=\"8\"><PARAM id=\"lowFreq\" value=\"2.3456789\"/>"
         "<PARAM id=\"compressorThreshold\" value=\"-17.123\"/><PARAM id=\"eqOn\" value=\"0.63\"/>"
         "<PARAM id=\"tapeType\" value=\"1.23456789012345\"/><PARAM id=\"width\" "
         "value=\"1.5e2\"/></Parameters>",
         0},
        {"unusable values, which take their defaults",
         "<Parameters stateVersion=\"8\"><PARAM id=\"lowCut\" value=\"100\"/><PARAM id=\"inputGain\" "
         "value=\"6,5\"/><PARAM id=\"outputGain\" value=\"3 dB\"/><PARAM id=\"punch\" "
         "value=\"nan\"/></Parameters>",
         4},
        {"the last of repeated entries, as the state binds to it",
         "<Parameters stateVersion=\"8\"><PARAM id=\"lowGain\" value=\"2\"/><PARAM id=\"lowGain\" "
         "value=\"-7.25\"/></Parameters>",
         0},
        {"an old version, migrated",
         "<Parameters><PARAM id=\"lowDynamicThreshold\" value=\"-0.5\"/></Parameters>", 0},
        {"another root, refused", "<State stateVersion=\"8\"><PARAM id=\"lowGain\" value=\"5\"/></State>", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ParameterHost host;
        ParameterSet set;
        for (const auto& moved : awkwardChanges)
            change(set, host, moved);

        const auto xml = juce::parseXML(c.xml);
        ASSERT_NE(xml, nullptr);
        juce::StringArray skipped;
        const bool restored = set.restoreState(*xml, &skipped);
        const auto pluginSkipped = restoreState(host.parameters, currentStateVersion, migrateState, *xml);

        EXPECT_EQ(restored, xml->hasTagName("Parameters"));
        EXPECT_EQ(skipped.size(), c.unusable) << skipped.joinIntoString(", ");
        EXPECT_EQ(skipped, pluginSkipped);
        expectSameRawValues(set, host.parameters);
    }
}
