/*
 * Tests how the processor saves and restores its state through a binary container: a 4-byte magic
 * value, a 4-byte little-endian byte count, then UTF-8 XML ending in a zero byte. `containerFor`
 * and `stateWith` build such containers from hand-written XML. The `SavedState` fixture wraps one
 * processor with helpers that set plain values, read raw values, load a container and parse what
 * it saves. The cases cover the layout a fresh instance writes, exact round trips, migration of
 * older versions, repair of unusable values, meter flags, refused roots, damaged or random input,
 * the largest state it can write, and the supported bus layouts.
 */
#include "common/JuceTestEnvironment.h"
#include "processor/WrenfoldStripAudioProcessor.h"
#include "processor/parameters/ParameterIds.h"
#include "settings/UntrustedXml.h"

#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <random>

namespace
{
using Values = std::map<juce::String, juce::String>;

// Writes the magic value, then the byte length of the text, then the text with its terminating
// zero. `swapIfBigEndian` stores both numbers little-endian on any host, which matches the
// `littleEndianInt` reads in the tests. For example, "<a/>" gives a count of 4 and a 13-byte
// block.
juce::MemoryBlock containerFor(const juce::String& xmlText)
{
    juce::MemoryBlock block;
    const auto utf8 = xmlText.toRawUTF8();
    // `strlen` counts UTF-8 bytes, not characters, so each two-byte é adds 2 to the count.
    const auto length = static_cast<juce::uint32>(std::strlen(utf8));
    const juce::uint32 magic = juce::ByteOrder::swapIfBigEndian(static_cast<juce::uint32>(0x21324356));
    const juce::uint32 count = juce::ByteOrder::swapIfBigEndian(length);
    block.append(&magic, 4);
    block.append(&count, 4);
    // The `length + 1` copies the zero terminator as well, so the block is always count + 9 bytes
    // long.
    block.append(utf8, length + 1);
    return block;
}

// A host state with the given root attributes (written verbatim) and PARAM children.
juce::MemoryBlock stateWith(const juce::String& rootAttributes, const Values& values,
                            const juce::String& tag = "Parameters")
{
    // The root attributes are pasted in as given. An empty string therefore yields a root with no
    // `stateVersion` at all, which is how the versionless migration rows are made.
    juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + tag + " " + rootAttributes + ">";
    // `Values` is a `std::map`, so the PARAM children come out sorted by id and can never repeat
    // one. Cases that need a repeated id call `containerFor` directly.
    for (const auto& [id, value] : values)
        text << "<PARAM id=\"" << id << "\" value=\"" << value << "\"/>";
    text << "</" << tag << ">";
    return containerFor(text);
}

// gtest builds a new fixture for each test, so every test starts from a fresh processor holding
// its defaults.
class SavedState : public ::testing::Test
{
protected:
    WrenfoldStripAudioProcessor processor;

    // Reads the raw value in the parameter's own units, from the same atomic the parameter state
    // exposes to the audio thread.
    float value(const char* id) { return processor.getValueTreeState().getRawParameterValue(id)->load(); }

    void set(const char* id, float v)
    {
        auto* p = processor.getValueTreeState().getParameter(id);
        // Converts the plain value to a normalised position before notifying the host. So
        // `set(width, 50)` means 50 percent, not a position.
        p->setValueNotifyingHost(p->convertTo0to1(v));
    }

    void load(const juce::MemoryBlock& block)
    {
        processor.setStateInformation(block.getData(), (int)block.getSize());
    }

    std::unique_ptr<juce::XmlElement> save()
    {
        juce::MemoryBlock block;
        processor.getStateInformation(block);
        // Parses the saved block back into XML using the same container format the loader reads.
        return juce::AudioProcessor::getXmlFromBinary(block.getData(), (int)block.getSize());
    }

    // Collects normalised values in `getParameters()` order. The callers compare these vectors
    // with `==`, so every restore must be exact to the bit.
    std::vector<float> allValues()
    {
        std::vector<float> values;
        for (auto* p : processor.getParameters())
            values.push_back(p->getValue());
        return values;
    }
};
} // namespace

TEST_F(SavedState, FreshInstanceWritesVersionPresetMeterFlagsAndEveryParameter)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    // Eight header bytes plus the terminator make nine, so anything larger holds some text.
    ASSERT_GT(block.getSize(), 9u);
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(block.getData()), 0x21324356u);
    const auto count = juce::ByteOrder::littleEndianInt(static_cast<const char*>(block.getData()) + 4);
    // The count covers only the text, so header (8) plus terminator (1) account for the remaining
    // 9 bytes.
    EXPECT_EQ(static_cast<size_t>(count) + 9, block.getSize());
    EXPECT_EQ(static_cast<const char*>(block.getData())[block.getSize() - 1], '\0');

    const auto xml = save();
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "Parameters");
    // Attributes are checked by index, so the writer's attribute order is part of what is tested.
    const juce::StringArray expectedAttributes{"stateVersion", "preset", "presetModified", "outputMeter",
                                               "outputMeterSource"};
    ASSERT_EQ(xml->getNumAttributes(), expectedAttributes.size());
    for (int i = 0; i < expectedAttributes.size(); ++i)
        EXPECT_EQ(xml->getAttributeName(i), expectedAttributes[i]);
    EXPECT_EQ(xml->getStringAttribute("stateVersion"), "8");
    EXPECT_EQ(xml->getStringAttribute("preset"), processor.getProgramName(0));
    EXPECT_FALSE(xml->getStringAttribute("preset").isEmpty());
    EXPECT_EQ(xml->getStringAttribute("presetModified"), "0");
    EXPECT_EQ(xml->getStringAttribute("outputMeter"), "dBFS");
    EXPECT_EQ(xml->getStringAttribute("outputMeterSource"), "OUT");
    // One PARAM child per parameter, with no extras on a fresh instance.
    EXPECT_EQ(xml->getNumChildElements(), ParamIds::count);
    // The value attribute holds the plain value (100 for width), not a normalised position.
    EXPECT_EQ(xml->getChildByAttribute("id", "width")->getDoubleAttribute("value"), 100.0);
}

TEST_F(SavedState, RoundTripsEveryValueAndBothMeterFlags)
{
    set(ParamIds::lowGain, -3.7f);
    set(ParamIds::compressorRatio, 7.5f);
    set(ParamIds::tapeType, 0.37f);
    set(ParamIds::transientPosition, 0.0f);
    set(ParamIds::masterBypass, 1.0f);
    // Both meter flags are moved away from what a fresh instance writes (dBFS and OUT), so the
    // round trip proves they are saved.
    processor.getOutputMeterMode() = MeterScale::vu;
    processor.getOutputMeterSource() = MeterSource::input;
    const auto expected = allValues();
    juce::MemoryBlock block;
    processor.getStateInformation(block);

    // A separate instance ensures nothing carries over except the bytes in the block.
    WrenfoldStripAudioProcessor other;
    other.setStateInformation(block.getData(), (int)block.getSize());
    std::vector<float> restored;
    for (auto* p : other.getParameters())
        restored.push_back(p->getValue());
    EXPECT_EQ(restored, expected);
    EXPECT_EQ(other.getOutputMeterMode().load(), MeterScale::vu);
    EXPECT_EQ(other.getOutputMeterSource().load(), MeterSource::input);
}

TEST_F(SavedState, MigrationRowsFromEveryOlderVersion)
{
    struct Case
    {
        const char* attributes;
        Values in;
        const char* id;
        float expected;
    };
    // Each row gives root attributes, PARAM entries, the parameter to read and its expected raw
    // value. For example, version 4 maps lowDynamicThreshold -20 to -36, version 7 maps
    // highMidDynamicThreshold -20 to -40, and version 8 keeps -20. Rows with no entries check
    // version-dependent defaults, such as transientPosition 0 for version 5 but 1 for version 6.
    const Case cases[] = {
        {"stateVersion=\"4\"", {{"lowDynamicThreshold", "5"}}, "lowDynamicThreshold", 0.0f},
        {"stateVersion=\"4\"", {{"lowDynamicThreshold", "-20"}}, "lowDynamicThreshold", -36.0f},
        {"stateVersion=\"7\"", {{"highMidDynamicThreshold", "-20"}}, "highMidDynamicThreshold", -40.0f},
        {"stateVersion=\"8\"", {{"highMidDynamicThreshold", "-20"}}, "highMidDynamicThreshold", -20.0f},
        {"stateVersion=\"6\"", {{"compressorRatio", "2.5"}}, "compressorRatio", 8.0f},
        {"stateVersion=\"6\"", {{"compressorRatio", "3.5"}}, "compressorRatio", 20.0f},
        {"stateVersion=\"6\"", {{"compressorRatio", "-1"}}, "compressorRatio", 2.0f},
        {"stateVersion=\"6\"", {{"compressorRatio", "1"}}, "compressorRatio", 4.0f},
        {"stateVersion=\"6\"", {{"highShelfFreq", "1"}}, "highShelfFreq", 2.0f},
        {"stateVersion=\"3\"", {{"lowShape", "1"}}, "lowShape", 0.0f},
        {"stateVersion=\"3\"", {{"lowShape", "0"}}, "lowShape", 0.5f},
        {"stateVersion=\"3\"", {{"highShape", "0.7"}}, "highShape", 0.0f},
        {"stateVersion=\"3\"", {{"width", "50"}}, "lowShape", 0.5f},
        // Rows that write fractions, which must not depend on the process locale.
        {"stateVersion=\"3\"", {{"highShape", "0.25"}}, "highShape", 0.5f},
        {"stateVersion=\"4\"", {{"lowDynamicThreshold", "-3.25"}}, "lowDynamicThreshold", -9.8f},
        {"stateVersion=\"7\"", {{"lowMidDynamicThreshold", "-2.5"}}, "lowMidDynamicThreshold", -7.5f},
        {"stateVersion=\"6\"", {{"highShelfFreq", "1.5"}}, "highShelfFreq", 2.5f},
        {"stateVersion=\"8\"", {{"lowMidQ", "nan"}}, "lowMidQ", 0.8f},
        {"stateVersion=\"8\"", {{"lowGain", "1"}}, "lowMidQ", 0.8f},
        {"stateVersion=\"5\"", {}, "transientPosition", 0.0f},
        {"stateVersion=\"6\"", {}, "transientPosition", 1.0f},
        {"stateVersion=\"5\"", {{"transientPosition", "1"}}, "transientPosition", 1.0f},
        // No version at all: migrated through every step from the first.
        {"", {{"adt", "1"}, {"highShelfFreq", "0"}, {"lowShape", "0.9"}}, "highShelfFreq", 1.0f},
        {"", {{"lowShape", "0.9"}}, "lowShape", 0.0f},
        {"", {}, "transientPosition", 0.0f},
        // A newer state is loaded as it is.
        {"stateVersion=\"12\"",
         {{"highShelfFreq", "1"}, {"lowDynamicThreshold", "-20"}},
         "lowDynamicThreshold",
         -20.0f},
        {"stateVersion=\"12\"", {{"highShelfFreq", "1"}}, "highShelfFreq", 1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.attributes) + " " + c.id);
        // A new processor per row keeps each row's result free of the previous row's state.
        WrenfoldStripAudioProcessor fresh;
        const auto block = stateWith(c.attributes, c.in);
        fresh.setStateInformation(block.getData(), (int)block.getSize());
        // The tolerance allows for rows whose migrated value is computed rather than copied.
        EXPECT_NEAR(fresh.getValueTreeState().getRawParameterValue(c.id)->load(), c.expected, 1e-5f);
    }
}

TEST_F(SavedState, NewerStateIsSavedBackAsCurrentVersion)
{
    // Version 12 is newer than the writer's 8; it is loaded without migration, so width keeps its
    // 50.
    load(stateWith("stateVersion=\"12\"", {{"width", "50"}}));
    const auto xml = save();
    // After loading, the state is saved back as version 8 with the full set of parameters.
    EXPECT_EQ(xml->getIntAttribute("stateVersion"), 8);
    EXPECT_EQ(xml->getNumChildElements(), ParamIds::count);
    EXPECT_FLOAT_EQ(value(ParamIds::width), 50.0f);
}

TEST_F(SavedState, MissingAndNonFiniteValuesTakeDefaultsAndUnknownIdsAreIgnored)
{
    set(ParamIds::limit, -6.0f);
    set(ParamIds::inputGain, 5.0f);
    // nan and inf fall back to the defaults, 0 for limit and 100 for width. inputGain, which was
    // moved to 5 but is absent from the state, also returns to its default, so a load does not
    // keep earlier values.
    load(stateWith("stateVersion=\"8\"",
                   {{"limit", "nan"}, {"width", "inf"}, {"bogus", "3"}, {"lowGain", "2.5"}}));
    EXPECT_FLOAT_EQ(value(ParamIds::limit), 0.0f);
    EXPECT_FLOAT_EQ(value(ParamIds::width), 100.0f);
    EXPECT_FLOAT_EQ(value(ParamIds::inputGain), 0.0f); // absent: default
    EXPECT_FLOAT_EQ(value(ParamIds::lowGain), 2.5f);
    // An id this version does not know stays in the state untouched, so nothing a newer version
    // wrote is lost on a round trip through this one.
    const auto saved = save();
    // One more than the parameter count, because the unknown "bogus" entry is kept and written
    // back.
    EXPECT_EQ(saved->getNumChildElements(), ParamIds::count + 1);
    ASSERT_NE(saved->getChildByAttribute("id", "bogus"), nullptr);
    EXPECT_EQ(saved->getChildByAttribute("id", "bogus")->getStringAttribute("value"), "3");
}

TEST_F(SavedState, RepeatedIdsAreRepairedToo)
{
    // Built with `containerFor` because the `Values` map cannot hold a repeated id.
    const auto block = containerFor("<Parameters stateVersion=\"8\"><PARAM id=\"width\" value=\"120\"/>"
                                    "<PARAM id=\"width\" value=\"nan\"/><PARAM id=\"limit\" value=\"-3\"/>"
                                    "<PARAM id=\"limit\" value=\"inf\"/></Parameters>");
    load(block);
    // The parameter state takes the last copy of a repeated id; it must hold a repaired value.
    EXPECT_FLOAT_EQ(value(ParamIds::width), 100.0f);
    EXPECT_FLOAT_EQ(value(ParamIds::limit), 0.0f);
}

TEST_F(SavedState, MeterFlagsAreCaseSensitive)
{
    // "dbfs" does not match "dBFS" exactly and gives VU, while "IN" gives input.
    load(stateWith("stateVersion=\"8\" outputMeter=\"dbfs\" outputMeterSource=\"IN\"", {}));
    EXPECT_EQ(processor.getOutputMeterMode().load(), MeterScale::vu);
    EXPECT_EQ(processor.getOutputMeterSource().load(), MeterSource::input);
    // With "dBFS" spelled exactly the scale is dBFS, and "in" in lower case gives output.
    load(stateWith("stateVersion=\"8\" outputMeter=\"dBFS\" outputMeterSource=\"in\"", {}));
    EXPECT_EQ(processor.getOutputMeterMode().load(), MeterScale::dbfs);
    EXPECT_EQ(processor.getOutputMeterSource().load(), MeterSource::output);
}

TEST_F(SavedState, WrongRootLeavesParametersButAppliesMeterFlags)
{
    set(ParamIds::lowGain, 4.0f);
    // Under a root named Something the PARAM entries are ignored and lowGain stays 4, yet both
    // meter flags are still read.
    load(stateWith("stateVersion=\"8\" outputMeter=\"VU\" outputMeterSource=\"IN\"", {{"lowGain", "-4"}},
                   "Something"));
    EXPECT_FLOAT_EQ(value(ParamIds::lowGain), 4.0f);
    EXPECT_EQ(processor.getOutputMeterMode().load(), MeterScale::vu);
    EXPECT_EQ(processor.getOutputMeterSource().load(), MeterSource::input);

    // The root tag is compared without regard to case.
    load(stateWith("stateVersion=\"8\"", {{"lowGain", "-4"}}, "parameters"));
    // A lower-case "parameters" root is accepted, and the next save writes the tag as
    // "Parameters".
    EXPECT_FLOAT_EQ(value(ParamIds::lowGain), -4.0f);
    EXPECT_EQ(save()->getTagName(), "Parameters");
}

TEST_F(SavedState, DamagedContainersChangeNothing)
{
    set(ParamIds::lowGain, 4.0f);
    processor.getOutputMeterMode() = MeterScale::vu;
    const auto good = stateWith("stateVersion=\"8\" outputMeter=\"dBFS\"", {{"lowGain", "-4"}});
    // The truncated blocks below are cut from this good state's bytes.
    const auto* bytes = static_cast<const char*>(good.getData());

    // Copies the good state and overwrites only its count field, written little-endian, leaving
    // the text intact.
    auto withCount = [&](juce::uint32 count)
    {
        juce::MemoryBlock block(good);
        juce::ByteOrder::littleEndianInt(block.getData());
        const auto le = juce::ByteOrder::swapIfBigEndian(count);
        std::memcpy(static_cast<char*>(block.getData()) + 4, &le, 4);
        return block;
    };
    juce::MemoryBlock wrongMagic(good);
    static_cast<char*>(wrongMagic.getData())[0] = 'X';

    // The list holds a header alone, half a header, text cut to 30 bytes, a wrong magic value,
    // zero and huge counts, text that is not XML, and an unclosed root.
    const std::vector<juce::MemoryBlock> damaged = {
        juce::MemoryBlock(bytes, 8),
        juce::MemoryBlock(bytes, 4),
        juce::MemoryBlock(bytes, 30), // truncated text: not parseable XML
        wrongMagic,
        withCount(0),
        withCount(0x80000000u), // negative as a signed count
        withCount(0xFFFFFFFFu),
        containerFor("this is not xml at all"),
        containerFor("<Parameters stateVersion=\"8\"><PARAM id=\"lowGain\" value=\"-4\"/>"),
    };
    for (size_t i = 0; i < damaged.size(); ++i)
    {
        SCOPED_TRACE(i);
        load(damaged[i]);
        // An empty call with a null pointer is also checked each round, and it must change nothing
        // either.
        processor.setStateInformation(nullptr, 0);
        EXPECT_FLOAT_EQ(value(ParamIds::lowGain), 4.0f);
        // The good state would set dBFS, so VU still showing proves no meter flag was taken from
        // the damaged input.
        EXPECT_EQ(processor.getOutputMeterMode().load(), MeterScale::vu);
    }

    // A count larger than the bytes present reads what is there.
    load(withCount(100000));
    EXPECT_FLOAT_EQ(value(ParamIds::lowGain), -4.0f);
}

TEST_F(SavedState, AbsurdVersionNumbersNeitherHangNorCrash)
{
    // The lowest int version is handled like a missing one: highShelfFreq 0 becomes 1, as in the
    // versionless migration row.
    load(stateWith("stateVersion=\"-2147483648\"", {{"lowGain", "3"}, {"highShelfFreq", "0"}}));
    EXPECT_FLOAT_EQ(value(ParamIds::lowGain), 3.0f);
    EXPECT_FLOAT_EQ(value(ParamIds::highShelfFreq), 1.0f); // migrated as a first-version state
    // The highest int version is treated as newer and loaded as it is.
    load(stateWith("stateVersion=\"2147483647\"", {{"lowGain", "2"}}));
    EXPECT_FLOAT_EQ(value(ParamIds::lowGain), 2.0f);
}

TEST_F(SavedState, RandomBytesNeverCrash)
{
    // A fixed seed makes any failing round reproducible.
    std::mt19937 random(1234);
    // The well-formed state is captured once, before any random input is loaded.
    const auto good = [this]
    {
        juce::MemoryBlock block;
        processor.getStateInformation(block);
        return block;
    }();

    for (int round = 0; round < 400; ++round)
    {
        juce::MemoryBlock block;
        // Even rounds load 0 to 299 bytes of noise. Every fourth round with at least 8 bytes puts
        // the magic value in front, so the reader gets past the magic check.
        if (round % 2 == 0)
        {
            // Pure noise, sometimes behind a valid magic.
            std::vector<char> noise(random() % 300);
            for (auto& b : noise)
                b = static_cast<char>(random());
            if (round % 4 == 0 && noise.size() >= 8)
            {
                const juce::uint32 magic = 0x21324356;
                std::memcpy(noise.data(), &magic, 4);
            }
            block.append(noise.data(), noise.size());
        }
        else
        {
            // A real state with a few bytes flipped.
            block = good;
            // Odd rounds overwrite 6 random bytes of a real state. A byte may be hit twice or keep
            // its value.
            for (int flips = 0; flips < 6; ++flips)
                static_cast<char*>(block.getData())[random() % block.getSize()] = static_cast<char>(random());
        }
        load(block);
    }
    // The only check is that, after all 400 loads, every parameter holds a finite value.
    for (auto* p : processor.getParameters())
        EXPECT_TRUE(std::isfinite(p->getValue()));
}

// A host keeps a project's state as the plug-in wrote it and hands it back on reload, so every
// state this plug-in writes must be one it reads. A state may have been made from anything a host
// or a preset file handed in before: the longest of these, with every part at its limit (a huge
// preset name, padded values, stray attributes, nested content and as much unknown content as the
// reader takes, all in characters the writer has to escape), is written small enough to read back,
// reads back to the same values and is then written again byte for byte.
TEST_F(SavedState, TheLongestStateItCanWriteReadsBackUnchanged)
{
    // é takes two bytes in UTF-8 and is written escaped, so it grows the saved text more than the
    // text read.
    const auto e = juce::String::charToString(static_cast<juce::juce_wchar>(0xe9)); // &#233; when written
    const auto escaped = juce::String::repeatedString("^", 1000);                   // &#94; when written

    // A preset name of 100,000 é characters, with both meter flags moved off their defaults.
    juce::String text = "<Parameters stateVersion=\"8\" preset=\"" + juce::String::repeatedString(e, 100000) +
                        "\" presetModified=\"1\" outputMeter=\"VU\" outputMeterSource=\"IN\">";
    int n = 0;
    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p);
        // Positions from 0.3 up to 0.69 in steps of 0.01 make the loaded values differ from the
        // defaults.
        const auto value = ranged->convertFrom0to1(0.3f + 0.01f * static_cast<float>(n++ % 40));
        // Each value carries 12 decimals and 2000 padding zeros. Each entry also gets an escaped
        // note attribute, escaped content and a nested element.
        text << "<PARAM id=\"" << ranged->getParameterID() << "\" value=\"" << juce::String(value, 12)
             << juce::String::repeatedString("0", 2000) << "\" note=\"" << escaped << "\">" << escaped
             << "<inner/></PARAM>";
    }
    // Unknown FUTURE entries are added until the text is within 2000 bytes of
    // `maxUntrustedXmlBytes`; the closing text then fits under the limit.
    for (int i = 0; text.getNumBytesAsUTF8() < static_cast<size_t>(maxUntrustedXmlBytes) - 2000; ++i)
        text << "<FUTURE id=\"future" << i << "\" value=\"" << escaped << "\"/>";
    text << escaped << "</Parameters>";
    ASSERT_LE(text.getNumBytesAsUTF8(), static_cast<size_t>(maxUntrustedXmlBytes));

    const auto defaults = allValues();
    load(containerFor(text));
    const auto loaded = allValues();
    // If the loaded values equal the defaults, the oversized state was refused and the test would
    // prove nothing.
    ASSERT_NE(loaded, defaults) << "the state was taken";

    juce::MemoryBlock written;
    processor.getStateInformation(written);
    std::cout << "longest state written: " << written.getSize() << " bytes, from " << text.getNumBytesAsUTF8()
              << " read\n";
    // The written state must fit the same limit the reader enforces, or the next reload would
    // refuse it.
    EXPECT_LE(written.getSize(), static_cast<size_t>(maxUntrustedXmlBytes));

    WrenfoldStripAudioProcessor reloaded;
    reloaded.setStateInformation(written.getData(), static_cast<int>(written.getSize()));
    std::vector<float> values;
    for (auto* p : reloaded.getParameters())
        values.push_back(p->getValue());
    EXPECT_EQ(values, loaded);
    EXPECT_EQ(reloaded.getPresetStore().getCurrentName(), processor.getPresetStore().getCurrentName());
    EXPECT_EQ(reloaded.getOutputMeterSource().load(), MeterSource::input);

    juce::MemoryBlock writtenAgain;
    reloaded.getStateInformation(writtenAgain);
    // Writing the reloaded state again must give the same bytes, so repeated save and load cycles
    // stay stable.
    EXPECT_TRUE(writtenAgain == written);
}

// The way the fault showed itself: a preset named with 200,000 characters, loaded from its file.
TEST_F(SavedState, AProjectWithALongPresetNameFromAFileReloads)
{
    // A Uuid in the folder name keeps concurrent runs from sharing files.
    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getChildFile("olvenmark-state-test-" + juce::Uuid().toString());
    ASSERT_TRUE(folder.createDirectory());
    // The guard deletes the folder on every exit, including an early return from a failed ASSERT.
    const juce::ScopeGuard removeFolder{[folder] { folder.deleteRecursively(); }};

    const auto e = juce::String::charToString(static_cast<juce::juce_wchar>(0xe9));
    const auto file = folder.getChildFile(juce::String::repeatedString(e, 110) + ".olvenmark-preset");
    // The preset file's name attribute holds 200,000 é characters, wrapping a state that sets
    // lowGain to -6.
    ASSERT_TRUE(file.replaceWithText("<OlvenmarkPreset product=\"Olvenmark Channel Strip\" name=\"" +
                                         juce::String::repeatedString(e, 200000) +
                                         "\"><Parameters stateVersion=\"8\"><PARAM id=\"lowGain\" "
                                         "value=\"-6\"/></Parameters></OlvenmarkPreset>",
                                     false, false, nullptr));
    ASSERT_TRUE(processor.getPresetStore().loadUserPreset(file.getFullPathName()));
    set(ParamIds::inputGain, 4.0f);
    const auto expected = allValues();

    juce::MemoryBlock written;
    processor.getStateInformation(written);

    WrenfoldStripAudioProcessor reloaded;
    reloaded.setStateInformation(written.getData(), static_cast<int>(written.getSize()));
    EXPECT_FLOAT_EQ(reloaded.getValueTreeState().getRawParameterValue(ParamIds::lowGain)->load(), -6.0f);
    EXPECT_FLOAT_EQ(reloaded.getValueTreeState().getRawParameterValue(ParamIds::inputGain)->load(), 4.0f);
    std::vector<float> values;
    for (auto* p : reloaded.getParameters())
        values.push_back(p->getValue());
    EXPECT_EQ(values, expected);
    // The reloaded name is 90 é characters, neither the 200,000 of the name attribute nor the 110
    // of the file name.
    EXPECT_EQ(reloaded.getPresetStore().getCurrentName(), juce::String::repeatedString(e, 90));
}

TEST(BusLayouts, MonoStereoAndMonoToStereoOnly)
{
    WrenfoldStripAudioProcessor processor;
    using Set = juce::AudioChannelSet;
    // Builds a layout with exactly one input bus and one output bus.
    auto layout = [](Set in, Set out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add(in);
        l.outputBuses.add(out);
        return l;
    };
    // Mono in and out, stereo in and out, and mono in to stereo out are accepted.
    EXPECT_TRUE(processor.checkBusesLayoutSupported(layout(Set::mono(), Set::mono())));
    EXPECT_TRUE(processor.checkBusesLayoutSupported(layout(Set::stereo(), Set::stereo())));
    EXPECT_TRUE(processor.checkBusesLayoutSupported(layout(Set::mono(), Set::stereo())));
    // Stereo down to mono, surround in and out, and stereo into surround are all refused.
    EXPECT_FALSE(processor.checkBusesLayoutSupported(layout(Set::stereo(), Set::mono())));
    EXPECT_FALSE(processor.checkBusesLayoutSupported(layout(Set::create5point1(), Set::create5point1())));
    EXPECT_FALSE(processor.checkBusesLayoutSupported(layout(Set::stereo(), Set::create5point1())));
}
