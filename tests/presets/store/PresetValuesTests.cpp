/*
 * Checks that the standalone loaders (applyFactoryPreset, findFactoryPreset and applyPresetFile
 * working on a ParameterSet) agree with the PresetStore inherited from PresetStoreTest. Each test
 * first drives the set and the store's host to the same non-preset values through change, then
 * loads one preset into both and compares every raw value by parameter index. The preset-file test
 * builds a fresh host, store and set for each case, so each case starts from identical values and
 * one case cannot leak into the next.
 */
#include "presets/store/PresetTestSupport.h"
#include "presets/store/PresetValues.h"

#include <optional>

// Presets loaded into a ParameterSet (the render tool's way, without a plug-in instance) against the
// same presets loaded by the plug-in's own store: the raw values must be the same to the last bit,
// and a file must be refused, named and have the same values left out either way.
namespace
{
class PresetValues : public PresetStoreTest
{
protected:
    // Walks the set's raw slots by index and takes the id from parameterTable() at that same
    // index, so the set's raw order must match the table's order; any mismatch is reported under
    // that id.
    void expectSameRawValues()
    {
        const auto& values = set.values();
        for (size_t i = 0; i < values.raw.size(); ++i)
        {
            const auto& id = parameterTable()[i].id;
            EXPECT_EQ(values.raw[i], host.parameters.getRawParameterValue(id)->load()) << id;
        }
    }

    // The same host change to both, normalised.
    void change(const char* id, float normalised)
    {
        // The result of find is dereferenced unchecked, so id must be one the set knows. Both
        // sides get the same normalised value, so any later difference comes from the loads and
        // not from this setup.
        set.setNormalised(*set.find(id), normalised);
        param(id).setValueNotifyingHost(normalised);
    }

    // Both moved away from every preset, the bypass on: a load must set what it sets and keep the bypass.
    void moveBothAway()
    {
        // The bypass is turned on first so the tests can check afterwards that no load switched it
        // off.
        change(ParamIds::masterBypass, 1.0f);
        change(ParamIds::lowGain, 0.613f);
        change(ParamIds::compressorAttack, 0.2377f);
        change(ParamIds::tapeType, 0.91f);
        change(ParamIds::eqOn, 0.0f);
    }

    ParameterSet set;
    // These are the set's own copy of the factory rows; the test passes the index p to the store
    // as well, so it relies on the store's rows being in the same order.
    const std::vector<FactoryPreset> presets = createFactoryPresets();
};
} // namespace

TEST_F(PresetValues, EveryFactoryPresetLoadsTheStoresValuesAndKeepsTheBypass)
{
    ASSERT_FALSE(presets.empty());
    moveBothAway();
    // Each row after another, so that what the previous row set must go back to its default.
    for (size_t p = 0; p < presets.size(); ++p)
    {
        SCOPED_TRACE(presets[p].name);
        // Both sides load the same row before the comparison, which follows only after both loads
        // are done.
        applyFactoryPreset(set, presets[p]);
        store.loadFactoryPreset(static_cast<int>(p));
        expectSameRawValues();
        EXPECT_TRUE(set.values().isOn(Param::masterBypass));
    }
}

TEST_F(PresetValues, FactoryRowsAreFoundByNameOrFormerNameWhateverTheLetterCase)
{
    // An exact, case-sensitive match on the current name, so the expected row is found
    // independently of the finder under test.
    const auto index = [this](const char* name) -> std::optional<size_t>
    {
        for (size_t i = 0; i < presets.size(); ++i)
            if (presets[i].name == name)
                return i;
        return std::nullopt;
    };
    ASSERT_TRUE(index("Drum Bus").has_value());
    ASSERT_TRUE(index("Snare").has_value());
    // Surrounding whitespace and letter case are ignored, a former name ("punchy SNARE") leads to
    // Snare's row, "Default" is expected at row 0, and a bare prefix ("Drum") or an empty name
    // finds nothing.
    const std::vector<std::pair<juce::String, std::optional<size_t>>> cases = {
        {"Drum Bus", index("Drum Bus")},  {"  drum bus\t", index("Drum Bus")},
        {"punchy SNARE", index("Snare")}, {"Default", 0},
        {"Drum", std::nullopt},           {"", std::nullopt},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(findFactoryPreset(presets, name), expected) << name;
}

TEST_F(PresetValues, PresetFilesLoadAsTheStoreLoadsThem)
{
    const juce::String product = "Olvenmark Channel Strip";
    struct Case
    {
        const char* what;
        juce::String text;
        bool usable;
        juce::String name; // the file's own name: the preset's, whatever the file says inside
        int unusable;
    };
    // Builds a preset document carrying the product attribute; root adds further attributes to the
    // root element and params becomes its body.
    const auto file = [&product](const juce::String& root, const juce::String& params)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<OlvenmarkPreset product=\"" + product + "\"" +
               root + ">" + params + "</OlvenmarkPreset>";
    };
    const std::vector<Case> cases = {
        {"values between the marks, unusable ones, and bypasses that never apply",
         file(" name=\"Mine\"",
              "<Parameters stateVersion=\"8\"><PARAM id=\"lowGain\" value=\"-4.37\"/>"
              "<PARAM id=\"masterBypass\" value=\"0\"/><PARAM id=\"lowFreq\" value=\"1.777\"/>"
              "<PARAM id=\"lowCut\" value=\"6,5\"/><PARAM id=\"masterBypass\" value=\"0\"/>"
              "</Parameters>"),
         true, "Kick Copy", 1},
        {"no name: the file's", file("", "<Parameters><PARAM id=\"width\" value=\"120\"/></Parameters>"),
         true, "unnamed", 0},
        {"a name with line breaks inside", file(" name=\"Two&#10;Lines\"", "<Parameters/>"), true, "Lines",
         0},
        {"the state element in other letters: loaded, nothing set",
         file(" name=\"Lower\"", "<parameters><PARAM id=\"lowGain\" value=\"5\"/></parameters>"), true,
         "Lower Case", 0},
        {"another product's",
         "<OlvenmarkPreset product=\"Other\"><Parameters/></OlvenmarkPreset>",
         false,
         {},
         0},
        {"not XML", "<OlvenmarkPreset product", false, {}, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Every case starts with the bypass on and with lowGain and width moved, on both the set
        // and the host.
        ParameterHost freshHost;
        PresetStore freshStore{freshHost.parameters,   currentStateVersion, migrateState, product,
                               createFactoryPresets(), presetFolder};
        ParameterSet freshSet;
        for (const auto& [id, normalised] :
             {std::pair{ParamIds::masterBypass, 1.0f}, {ParamIds::lowGain, 0.613f}, {ParamIds::width, 0.1f}})
        {
            freshSet.setNormalised(*freshSet.find(id), normalised);
            freshHost.parameters.getParameter(id)->setValueNotifyingHost(normalised);
        }

        // A usable file is written under its expected preset name, because the name is taken from
        // the file name; unusable cases all reuse one file name.
        const auto preset =
            writeFile((c.usable ? c.name : juce::String("unusable")) + ".olvenmark-preset", c.text);
        juce::StringArray storeSkipped;
        const bool storeLoaded = freshStore.loadUserPreset(preset.getFullPathName(), &storeSkipped);
        const auto applied = applyPresetFile(freshSet, preset, product);

        // If either loader disagrees about usability, the case stops here before any values are
        // compared.
        ASSERT_EQ(storeLoaded, c.usable);
        ASSERT_EQ(applied.has_value(), c.usable);
        // Refused files are compared as well: a refusal must leave both sides at the values set
        // above.
        for (size_t i = 0; i < freshSet.values().raw.size(); ++i)
            EXPECT_EQ(freshSet.values().raw[i],
                      freshHost.parameters.getRawParameterValue(parameterTable()[i].id)->load())
                << parameterTable()[i].id;
        EXPECT_TRUE(freshSet.values().isOn(Param::masterBypass));
        // A name and a skipped list exist only for a file that loaded.
        if (!c.usable)
            continue;
        EXPECT_EQ(applied->name, c.name);
        EXPECT_EQ(applied->name, freshStore.getCurrentName());
        EXPECT_EQ(applied->skipped.size(), c.unusable);
        // StringArray equality compares element by element, so both loaders must report the same
        // ids in the same order.
        EXPECT_EQ(applied->skipped, storeSkipped);
    }
}
