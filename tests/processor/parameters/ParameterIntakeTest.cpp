#include "processor/parameters/ParameterIntake.h"
#include "common/JuceTestEnvironment.h"
#include "processor/WrenfoldStripAudioProcessor.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace
{
// Every number of the chain's settings under a name, so a test can see which ones a parameter moves.
std::map<std::string, double> fields(const StripSettings& s)
{
    std::map<std::string, double> f{
        {"inputGain", s.inputGain},
        {"outputGain", s.outputGain},
        {"width", s.width},
        {"bypass", s.bypass},
        {"tapeOn", s.tapeOn},
        {"transient.post", s.transient.place == TransientShaper::Place::post},
        {"transient.on", s.transient.on},
        {"transient.punch", s.transient.punch},
        {"transient.sustain", s.transient.sustain},
        {"eq.on", s.eq.eqOn},
        {"compressor.on", s.compressor.on},
        {"compressor.fet", s.compressor.fet},
        {"compressor.threshold", s.compressor.thresholdDb},
        {"compressor.makeup", s.compressor.makeupGain},
        {"compressor.ratio", s.compressor.ratio},
        {"compressor.mix", s.compressor.mix},
        {"compressor.attack", s.compressor.attackSeconds},
        {"compressor.release", s.compressor.releaseSeconds},
        {"tape.type", s.tape.type},
        {"tape.saturation", s.tape.saturation},
        {"tape.wowFlutter", s.tape.wowFlutter},
        {"tape.mix", s.tape.mix},
        {"tape.bias", s.tape.bias},
        {"limit", s.limitDb},
    };
    for (auto [name, cut] : {std::pair{"lowCut", &s.lowCut}, std::pair{"highCut", &s.highCut}})
    {
        f[std::string(name) + ".engage"] = cut->engage;
        f[std::string(name) + ".cutoff"] = cut->cutoffHz;
        f[std::string(name) + ".filtersOn"] = cut->filtersOn;
    }
    for (size_t b = 0; b < s.eq.bands.size(); ++b)
    {
        const auto prefix = "band" + std::to_string(b) + ".";
        const auto& band = s.eq.bands[b];
        f[prefix + "frequency"] = band.frequencyHz;
        f[prefix + "gain"] = band.gainDb;
        f[prefix + "shapeOrQ"] = band.shapeOrQ;
        f[prefix + "dynamic"] = band.dynamicOn;
        f[prefix + "threshold"] = band.thresholdDb;
    }
    return f;
}

} // namespace

// The list, the table, the framework's parameters and the intake are all made from one list; this
// shows they cannot drift apart: same count, same order, and every parameter reaches exactly the
// settings it is meant to.
TEST(ParameterList, TableLayoutAndIntakeAgree)
{
    const auto& table = parameterTable();
    ASSERT_EQ(table.size(), static_cast<size_t>(ParamIds::count));

    WrenfoldStripAudioProcessor processor;
    const auto& hosted = processor.getParameters();
    ASSERT_EQ(hosted.size(), ParamIds::count);
    std::set<juce::String> ids;
    for (size_t i = 0; i < table.size(); ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*>(hosted[static_cast<int>(i)]);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getParameterID(), table[i].id);
        EXPECT_EQ(p->getName(100), table[i].name);
        EXPECT_FLOAT_EQ(p->convertFrom0to1(p->getDefaultValue()), table[i].defaultValue) << table[i].id;
        EXPECT_TRUE(ids.insert(table[i].id).second) << "twice: " << table[i].id;
    }
    EXPECT_EQ(&parameterEntry(Param::width), &table.back());
    EXPECT_EQ(parameterEntry(Param::compressorRatio).id, ParamIds::compressorRatio);

    // Which settings each parameter moves, away from the defaults.
    const std::map<Param, std::set<std::string>> moves{
        {Param::transientOn, {"transient.on"}},
        {Param::filtersOn, {"lowCut.filtersOn", "highCut.filtersOn"}},
        {Param::eqOn, {"eq.on"}},
        {Param::compressorOn, {"compressor.on"}},
        {Param::tapeOn, {"tapeOn"}},
        {Param::masterBypass, {"bypass"}},
        {Param::compressorMode, {"compressor.fet"}},
        {Param::punch, {"transient.punch"}},
        {Param::sustain, {"transient.sustain"}},
        {Param::lowCut, {"lowCut.engage", "lowCut.cutoff"}},
        {Param::highCut, {"highCut.engage", "highCut.cutoff"}},
        {Param::lowFreq, {"band0.frequency"}},
        {Param::lowGain, {"band0.gain"}},
        {Param::lowMidFreq, {"band1.frequency"}},
        {Param::lowMidGain, {"band1.gain"}},
        {Param::highMidFreq, {"band2.frequency"}},
        {Param::highMidGain, {"band2.gain"}},
        {Param::highShelfFreq, {"band3.frequency"}},
        {Param::highShelfGain, {"band3.gain"}},
        {Param::compressorThreshold, {"compressor.threshold"}},
        {Param::compressorAttack, {"compressor.attack"}},
        {Param::compressorRelease, {"compressor.release"}},
        {Param::compressorMakeup, {"compressor.makeup"}},
        {Param::tapeType, {"tape.type"}},
        {Param::tapeSaturation, {"tape.saturation"}},
        {Param::wowFlutter, {"tape.wowFlutter"}},
        {Param::tapeMix, {"tape.mix"}},
        {Param::outputGain, {"outputGain"}},
        {Param::inputGain, {"inputGain"}},
        {Param::lowShape, {"band0.shapeOrQ"}},
        {Param::highShape, {"band3.shapeOrQ"}},
        {Param::lowMidQ, {"band1.shapeOrQ"}},
        {Param::highMidQ, {"band2.shapeOrQ"}},
        {Param::transientPosition, {"transient.post"}},
        {Param::lowDynamic, {"band0.dynamic"}},
        {Param::lowDynamicThreshold, {"band0.threshold"}},
        {Param::lowMidDynamic, {"band1.dynamic"}},
        {Param::lowMidDynamicThreshold, {"band1.threshold"}},
        {Param::highMidDynamic, {"band2.dynamic"}},
        {Param::highMidDynamicThreshold, {"band2.threshold"}},
        {Param::highDynamic, {"band3.dynamic"}},
        {Param::highDynamicThreshold, {"band3.threshold"}},
        {Param::compressorRatio, {"compressor.ratio"}},
        {Param::compressorMix, {"compressor.mix"}},
        {Param::limit, {"limit"}},
        {Param::tapeBias, {"tape.bias"}},
        {Param::width, {"width"}},
    };
    ASSERT_EQ(moves.size(), table.size());

    const auto base = fields(stripSettingsFrom(defaultParameterValues()));
    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto& entry = table[i];
        SCOPED_TRACE(entry.id.toStdString());
        // The other end of the range from the default (a switch flipped, a number at its far end).
        auto values = defaultParameterValues();
        const auto far = entry.defaultValue - entry.range.start > entry.range.end - entry.defaultValue
                             ? entry.range.start
                             : entry.range.end;
        values.raw[i] = far;
        const auto moved = fields(stripSettingsFrom(values));
        std::set<std::string> changed;
        for (const auto& [name, value] : moved)
            if (value != base.at(name))
                changed.insert(name);
        EXPECT_EQ(changed, moves.at(static_cast<Param>(i)));
    }
}
