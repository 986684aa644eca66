/*
 * Tests the store's factory preset list against a copy of the table typed out by hand. parseItems
 * turns a row's "id value (shown)" text into ordered items, and expectedValuesFor lays those items
 * over every ranged parameter's default to give the full state a load should produce. The tests
 * compare the store's rows item by item with that copy, then load rows and check parameter values,
 * displayed text, the current-preset fields and what the host is told. They also check
 * out-of-range indexes, the absence of a load callback, and that a row cannot set the bypass or
 * unknown ids.
 */
#include "presets/store/PresetTestSupport.h"

#include <vector>

namespace
{
// One printed row; its name, category and former name are compared verbatim with the store's row,
// and an empty string stands where the table gives nothing.
struct TableRow
{
    const char* name;
    const char* category;
    const char* formerName;
    // "id value (physical value)" items in the order the row applies them; the parenthesised text
    // is what the parameter displays at that value.
    const char* values;
};

// The factory table written out a second time, item by item as it is printed, so that a slip in
// the code's table shows up as a difference rather than being copied into the expectations.
const std::vector<TableRow> printedTable{
    {"Default", "", "", ""},
    {"Kick", "Drums", "",
     "lowCut 1 (20 Hz), lowFreq 1 (50 Hz), lowGain 3, lowMidFreq 2 (400 Hz), lowMidGain -3, lowMidQ 1.6, "
     "highMidFreq 3.5 (3.54 kHz), highMidGain 2, punch 20, compressorMode 1 (FET), compressorThreshold -14, "
     "compressorAttack 5 (3.0 ms), compressorRelease 1 (100 ms), tapeSaturation 30, outputGain -1"},
    {"Snare", "Drums", "Punchy Snare",
     "lowCut 3 (50 Hz), lowFreq 4 (100 Hz), lowGain 3, lowMidFreq 2 (400 Hz), lowMidGain -3, lowMidQ 1.4, "
     "highShelfFreq 1 (8.00 kHz), highShelfGain 4.5, punch 40, sustain -20, compressorMode 1 (FET), "
     "compressorThreshold -14, compressorAttack 3 (0.50 ms), compressorRelease 1 (100 ms), tapeSaturation "
     "30, outputGain -1"},
    {"Toms", "Drums", "",
     "lowCut 3 (50 Hz), lowFreq 4 (100 Hz), lowGain 2, lowMidFreq 2 (400 Hz), lowMidGain -4, highMidFreq 3 "
     "(2.50 kHz), highMidGain 2, punch 20, sustain -15, compressorThreshold -12, compressorAttack 5 (3.0 "
     "ms), compressorRelease 2 (200 ms), tapeSaturation 25, outputGain -1.5"},
    {"Overheads", "Drums", "",
     "lowCut 6 (150 Hz), lowMidFreq 1 (300 Hz), lowMidGain -2, highShelfFreq 3 (12.0 kHz), highShelfGain "
     "2.5, compressorThreshold -10, compressorAttack 6 (10 ms), compressorRelease 3 (300 ms), tapeType 3 (30 "
     "IPS), tapeSaturation 15, wowFlutter 0, outputGain 3"},
    {"Room", "Drums", "Room Crush",
     "transientPosition 0 (Pre), compressorMode 0 (MU), compressorThreshold -32, compressorAttack 2 (0.30 "
     "ms), compressorRelease 1 (100 ms), sustain 40, tapeSaturation 50, highCut 4 (10.0 kHz), "
     "compressorMakeup 9, outputGain 4.5"},
    {"Drum Bus", "Drums", "Drum Bus Glue",
     "lowMidFreq 2 (400 Hz), lowMidQ 1, lowMidDynamic 1 (on), lowMidDynamicThreshold -12, "
     "compressorThreshold -18, compressorAttack 7 (30 ms), compressorRelease 2 (200 ms), punch 15, lowCut 1 "
     "(20 Hz), tapeType 2 (15 IPS), tapeSaturation 35, wowFlutter 10, outputGain -0.5"},
    {"Drum Smash", "Drums", "",
     "compressorMode 1 (FET), compressorThreshold -30, compressorAttack 4 (1.0 ms), compressorRelease 1 (100 "
     "ms), compressorMakeup 8, punch 20, tapeSaturation 45, highCut 3 (12.0 kHz), compressorRatio 20, "
     "compressorMix 50, outputGain 0.5"},
    {"Clean DI", "Guitar", "",
     "lowCut 5 (100 Hz), lowMidFreq 2 (400 Hz), lowMidGain -2, highMidFreq 2 (1.50 kHz), highMidGain 1.5, "
     "highShelfFreq 2 (10.0 kHz), highShelfGain 2, compressorThreshold -14, compressorAttack 5 (3.0 ms), "
     "compressorRelease 3 (300 ms), tapeSaturation 20, outputGain 3"},
    {"Crunch Rhythm", "Guitar", "",
     "lowCut 5 (100 Hz), lowMidFreq 1 (300 Hz), lowMidGain -2, highMidFreq 3 (2.50 kHz), highMidGain 2, "
     "highCut 3 (12.0 kHz), compressorMode 1 (FET), compressorThreshold -12, compressorAttack 6 (10 ms), "
     "compressorRelease 3 (300 ms), tapeType 1 (7.5 IPS), tapeSaturation 45, outputGain 1"},
    {"Lead", "Guitar", "",
     "lowCut 4 (80 Hz), highMidFreq 2 (1.50 kHz), highMidGain 3, compressorThreshold -16, compressorAttack 5 "
     "(3.0 ms), compressorRelease 4 (500 ms), compressorMakeup 2, tapeSaturation 35, wowFlutter 20, "
     "outputGain 0.5"},
    {"Acoustic", "Guitar", "Acoustic Sparkle",
     "lowCut 4 (80 Hz), lowMidFreq 0.5 (245 Hz), lowMidGain -1.5, lowMidQ 1.2, lowMidDynamic 1 (on), "
     "lowMidDynamicThreshold -15, highShelfFreq 3 (12.0 kHz), highShelfGain 4, compressorThreshold -12, "
     "compressorAttack 6 (10 ms), compressorRelease 3 (300 ms), compressorMakeup 2.5, tapeType 3 (30 IPS), "
     "tapeSaturation 10, outputGain 1.5"},
    {"Wide Doubles", "Guitar", "Wide Guitars",
     "lowCut 5 (100 Hz), highMidFreq 2 (1.50 kHz), highMidGain 2, compressorThreshold -12, compressorAttack "
     "6 (10 ms), compressorRelease 3 (300 ms), tapeSaturation 25, width 130, outputGain 1"},
    {"Lead Vocal", "Vocals", "",
     "lowCut 5 (100 Hz), lowMidFreq 0.5 (245 Hz), lowMidGain 0, lowMidQ 1.2, lowMidDynamic 1 (on), "
     "lowMidDynamicThreshold -15, highMidFreq 4 (5.00 kHz), highMidGain 1.5, highMidQ 2, highMidDynamic 1 "
     "(on), highMidDynamicThreshold -18, highShelfFreq 3 (12.0 kHz), highShelfGain 3, compressorMode 1 "
     "(FET), compressorThreshold -18, compressorAttack 4 (1.0 ms), compressorRelease 2 (200 ms), "
     "compressorMakeup 3, tapeType 3 (30 IPS), tapeSaturation 15, wowFlutter 5, outputGain 3.5"},
    {"Warm Tape Vocal", "Vocals", "Vocal Tape",
     "lowCut 4 (80 Hz), lowMidFreq 0.5 (245 Hz), lowMidGain 0, lowMidQ 1.2, lowMidDynamic 1 (on), "
     "lowMidDynamicThreshold -15, highMidFreq 4 (5.00 kHz), highMidGain 1, highMidQ 2, highMidDynamic 1 "
     "(on), highMidDynamicThreshold -18, highShelfFreq 3 (12.0 kHz), highShelfGain 3, compressorThreshold "
     "-20, compressorAttack 5 (3.0 ms), compressorRelease 1 (100 ms), compressorMakeup 2.5, tapeType 2 (15 "
     "IPS), tapeSaturation 35, wowFlutter 15, outputGain 3.5"},
    {"Backing Vocals", "Vocals", "",
     "lowCut 6 (150 Hz), lowMidFreq 0.5 (245 Hz), lowMidGain -1, lowMidQ 1.2, lowMidDynamic 1 (on), "
     "lowMidDynamicThreshold -15, highMidFreq 4 (5.00 kHz), highMidQ 2, highMidDynamic 1 (on), "
     "highMidDynamicThreshold -18, highShelfFreq 3 (12.0 kHz), highShelfGain 2, compressorThreshold -20, "
     "compressorAttack 5 (3.0 ms), compressorRelease 3 (300 ms), compressorMakeup 2, tapeSaturation 25, "
     "width 120, outputGain 6.5"},
    {"Spoken / Podcast", "Vocals", "",
     "lowCut 5 (100 Hz), lowMidFreq 0.5 (245 Hz), lowMidGain -1, lowMidQ 1.2, lowMidDynamic 1 (on), "
     "lowMidDynamicThreshold -15, highMidFreq 4 (5.00 kHz), highMidGain 1.5, highMidQ 2, highMidDynamic 1 "
     "(on), highMidDynamicThreshold -18, highShelfFreq 2 (10.0 kHz), highShelfGain 1.5, compressorMode 1 "
     "(FET), compressorThreshold -22, compressorAttack 4 (1.0 ms), compressorRelease 3 (300 ms), "
     "compressorMakeup 4, tapeType 3 (30 IPS), tapeSaturation 10, wowFlutter 0, limit -1, outputGain 4"},
    {"DI Bass", "Bass", "",
     "lowCut 2 (30 Hz), lowFreq 2 (60 Hz), lowGain 3, lowMidFreq 1 (300 Hz), lowMidGain -3, highMidFreq 1 "
     "(1.00 kHz), highMidGain 2, compressorMode 1 (FET), compressorThreshold -18, compressorAttack 5 (3.0 "
     "ms), compressorRelease 2 (200 ms), compressorMakeup 2, tapeSaturation 30, outputGain 1"},
    {"Bass Amp", "Bass", "",
     "lowCut 3 (50 Hz), lowFreq 3 (70 Hz), lowGain 2, lowMidFreq 3 (500 Hz), lowMidGain -2, highMidFreq 0 "
     "(800 Hz), highMidGain 2, highCut 5 (8.00 kHz), compressorThreshold -14, compressorAttack 6 (10 ms), "
     "compressorRelease 4 (500 ms), tapeSaturation 40, outputGain 1.5"},
    {"Tape Fat Bass", "Bass", "Bass Weight",
     "lowCut 2 (30 Hz), lowFreq 2 (60 Hz), lowGain 4, lowMidFreq 2 (400 Hz), lowMidGain -3, "
     "compressorThreshold -16, compressorAttack 6 (10 ms), compressorRelease 4 (500 ms), tapeType 1 (7.5 "
     "IPS), tapeSaturation 45, wowFlutter 10, outputGain 1.5"},
    {"Mix Bus Glue", "Mix", "",
     "lowCut 1 (20 Hz), compressorThreshold -10, compressorAttack 6 (10 ms), compressorRelease 2 (200 ms), "
     "tapeType 3 (30 IPS), tapeSaturation 15, wowFlutter 5, compressorRatio 2, outputGain 0.5"},
    {"Cassette Lo-Fi", "Mix", "Lo-Fi Cassette",
     "tapeType 0 (Cassette), tapeSaturation 70, wowFlutter 60, highCut 5 (8.00 kHz), lowCut 5 (100 Hz), "
     "width 70, outputGain -2"},
    {"Gentle Master Warmth", "Mix", "Gentle Master",
     "lowCut 1 (20 Hz), lowFreq 0 (30 Hz), lowGain 1, highShelfFreq 4 (16.0 kHz), highShelfGain 1.5, "
     "compressorThreshold -8, compressorAttack 7 (30 ms), compressorRelease 4 (500 ms), tapeType 3 (30 IPS), "
     "tapeSaturation 15, wowFlutter 0, outputGain 0"},
};

// One parsed item of a row: the id, the number after it, and the text found in the parentheses
// after the number, if there is any.
struct TableItem
{
    juce::String id;
    float value;
    juce::String shownAs; // empty when the table prints no physical value
};

// Splits on commas with no quote characters, so every comma ends an item; the display texts
// contain no commas. Example: "highMidFreq 3.5 (3.54 kHz)" gives id "highMidFreq", value 3.5 and
// shownAs "3.54 kHz", and "lowGain 3" gives shownAs empty. Item order is kept, because the first
// test compares positions.
std::vector<TableItem> parseItems(const juce::String& text)
{
    std::vector<TableItem> items;
    for (const auto& item : juce::StringArray::fromTokens(text, ",", ""))
    {
        const auto trimmed = item.trim();
        // The Default row's values text is empty, and stray blanks between commas would trim to
        // nothing; neither may become an item with an empty id.
        if (trimmed.isEmpty())
            continue;
        const auto id = trimmed.upToFirstOccurrenceOf(" ", false, false);
        const auto rest = trimmed.fromFirstOccurrenceOf(" ", false, false);
        const auto shownAs =
            rest.containsChar('(')
                ? rest.fromFirstOccurrenceOf("(", false, false).upToLastOccurrenceOf(")", false, false)
                : juce::String();
        // getFloatValue reads only the leading number, so "1 (20 Hz)" yields 1.0 and "-14" yields
        // -14.
        items.push_back({id, rest.getFloatValue(), shownAs});
    }
    return items;
}

// Uses the base fixture's host parameters and store, and adds the expected-state builder.
class FactoryPresetTest : public PresetStoreTest
{
protected:
    // Starts from the default of every ranged parameter, converted from the normalised 0..1
    // default into the parameter's own range. It then overwrites the ids the row names, and a
    // repeated id would keep its last value. The result is the complete state a load should leave:
    // row values where given, defaults everywhere else.
    std::map<juce::String, float> expectedValuesFor(const TableRow& row)
    {
        std::map<juce::String, float> expected;
        for (auto* p : host.getParameters())
            if (auto* r = dynamic_cast<juce::RangedAudioParameter*>(p))
                expected[r->getParameterID()] = r->convertFrom0to1(r->getDefaultValue());
        for (const auto& item : parseItems(row.values))
            expected[item.id] = item.value;
        return expected;
    }
};
} // namespace

// Positions matter here: item k of the store's row must match item k of the printed row, not just
// the same set of values.
TEST_F(FactoryPresetTest, ListMatchesThePrintedTableInOrder)
{
    const auto& presets = store.getFactoryPresets();
    // Checked first so that the indexed loop below cannot run past either list.
    ASSERT_EQ(presets.size(), printedTable.size());
    // Pins the count, so a row added or dropped in both lists at once still fails.
    ASSERT_EQ(presets.size(), 23u);

    for (size_t i = 0; i < presets.size(); ++i)
    {
        // Labels every failure inside this iteration with the row name.
        SCOPED_TRACE(printedTable[i].name);
        EXPECT_EQ(presets[i].name, printedTable[i].name);
        EXPECT_EQ(presets[i].category, printedTable[i].category);
        EXPECT_EQ(presets[i].formerName, printedTable[i].formerName);

        const auto items = parseItems(printedTable[i].values);
        // A length mismatch stops this test before values[k] could be read out of bounds.
        ASSERT_EQ(presets[i].values.size(), items.size());
        for (size_t k = 0; k < items.size(); ++k)
        {
            EXPECT_EQ(presets[i].values[k].first, items[k].id);
            // Exact equality: the store's float must be the same number the table prints, not
            // merely close to it.
            EXPECT_EQ(presets[i].values[k].second, items[k].value) << items[k].id;
        }
    }
}

// Each row is loaded over a different row plus manual edits, so leftovers from either would show
// up as mismatches.
TEST_F(FactoryPresetTest, EveryRowLoadsItsValuesAndDefaultsElsewhereWithoutTouchingBypass)
{
    for (size_t i = 0; i < printedTable.size(); ++i)
    {
        const auto& row = printedTable[i];
        SCOPED_TRACE(row.name);

        // Start from another row with edits on top and the bypass engaged, so a load has to
        // reset what that row and the edits changed.
        store.loadFactoryPreset(static_cast<int>((i + 7) % printedTable.size()));
        set(ParamIds::tapeBias, 40.0f);
        set(ParamIds::limit, -6.0f);
        set(ParamIds::masterBypass, 1.0f);

        // The row loaded before this one is (i + 7) mod 23; for i = 16 that is row 0 (Default),
        // and for i = 0 it is row 7 (Drum Smash).
        store.loadFactoryPreset(static_cast<int>(i));

        // Covers all ranged parameters, not only the row's own ids, so a value not reset to its
        // default fails here.
        const auto expected = expectedValuesFor(row);
        const auto actual = allValues();
        // The state holds 47 parameters; at() below would throw for an id the store's state lacks.
        ASSERT_EQ(actual.size(), 47u);
        for (const auto& [id, value] : expected)
        {
            // Bypass is left out of the default comparison because the load must keep the 1 set
            // above, which is checked next.
            if (id == ParamIds::masterBypass)
                continue;
            EXPECT_FLOAT_EQ(actual.at(id), value) << id;
        }
        EXPECT_EQ(valueOf(ParamIds::masterBypass), 1.0f);

        // The physical values printed next to positions are what the controls display.
        for (const auto& item : parseItems(row.values))
        {
            // Looks up the live parameter so its display text can be compared with the printed
            // text.
            auto& p = param(item.id.toRawUTF8());
            // Only items the table annotates are checked, and boolean parameters and
            // compressorMode are excluded from this text comparison.
            if (item.shownAs.isNotEmpty() && dynamic_cast<juce::AudioParameterBool*>(&p) == nullptr &&
                item.id != ParamIds::compressorMode)
            {
                EXPECT_EQ(p.getCurrentValueAsText(), item.shownAs) << item.id;
            }
        }

        // A load clears the modified flag that the edits above set, and records the row as current
        // by name, index and category with no user file.
        EXPECT_FALSE(store.isModified());
        EXPECT_EQ(store.getCurrentName(), row.name);
        EXPECT_EQ(store.getCurrentFactoryIndex(), static_cast<int>(i));
        EXPECT_EQ(store.getCurrentCategory(), row.category);
        EXPECT_TRUE(store.getCurrentUserPresetFile().isEmpty());

        set(ParamIds::masterBypass, 0.0f);
    }
}

// Rows whose values are worth checking on their own, including a display between two positions and
// the only row that sets limit.
TEST_F(FactoryPresetTest, RowsThatTheTableSinglesOut)
{
    store.loadFactoryPreset(1); // Kick
    // 3.5 falls between positions 3 (2.50 kHz) and 4 (5.00 kHz), yet the control is expected to
    // show 3.54 kHz.
    EXPECT_EQ(valueOf(ParamIds::highMidFreq), 3.5f);
    EXPECT_EQ(param(ParamIds::highMidFreq).getCurrentValueAsText(), "3.54 kHz");

    store.loadFactoryPreset(16); // Spoken / Podcast
    EXPECT_FLOAT_EQ(valueOf(ParamIds::limit), -1.0f);
    EXPECT_EQ(param(ParamIds::limit).getCurrentValueAsText(), "-1.0 dB");

    // Loaded straight after Spoken / Podcast, so limit back at 0 shows that row's -1 being reset;
    // lowCut is not in Room's row and is expected at its default of 0.
    store.loadFactoryPreset(5); // Room
    EXPECT_EQ(valueOf(ParamIds::transientPosition), 0.0f);
    EXPECT_EQ(valueOf(ParamIds::compressorMode), 0.0f);
    EXPECT_EQ(valueOf(ParamIds::lowCut), 0.0f);
    EXPECT_EQ(valueOf(ParamIds::limit), 0.0f);

    // Index 16 is the only row that sets limit; every other row must leave it at 0 after any
    // previous row.
    for (int i = 0; i < 23; ++i)
    {
        store.loadFactoryPreset(i);
        if (i != 16)
        {
            EXPECT_EQ(valueOf(ParamIds::limit), 0.0f) << store.getCurrentName();
        }
    }
}

// Checks what the host hears: one begin/end gesture per changed parameter, and nothing sent
// outside a gesture.
TEST_F(FactoryPresetTest, LoadsAreHostVisibleAndTouchOnlyWhatChanges)
{
    HostRecorder recorder(host);
    store.loadFactoryPreset(1); // Kick, from the defaults: its 15 values all differ from them

    const auto kick = parseItems(printedTable[1].values);
    // changes has an entry per id that was notified, so a size equal to Kick's item count means no
    // other parameter was touched.
    EXPECT_EQ(recorder.changes.size(), kick.size());
    for (const auto& item : kick)
    {
        EXPECT_EQ(recorder.gestureBegins[item.id], 1) << item.id;
        EXPECT_EQ(recorder.gestureEnds[item.id], 1) << item.id;
        EXPECT_GE(recorder.changes[item.id], 1) << item.id;
    }
    for (const auto& [id, count] : recorder.changesOutsideGesture)
        EXPECT_EQ(count, 0) << id;

    // Room's compressorMode 0 is already the default after the reset, so it is not sent again.
    HostRecorder second(host);
    set(ParamIds::masterBypass, 1.0f);
    // Drops the notification from setting the bypass, so the count below sees only what the load
    // sends.
    second.changes.clear();
    // Room loaded over Kick: Kick's values must be taken back, and Room's own values applied.
    store.loadFactoryPreset(5);
    EXPECT_EQ(second.changes.count(ParamIds::masterBypass), 0u);
    // Kick left compressorMode at 1 (FET); returning it to Room's 0 must happen as exactly one
    // gesture.
    EXPECT_EQ(second.gestureBegins[ParamIds::compressorMode], 1) << "Kick's FET has to be reset";
    EXPECT_EQ(second.changes.count(ParamIds::wowFlutter), 0u) << "neither row moves wowFlutter";
    EXPECT_EQ(valueOf(ParamIds::masterBypass), 1.0f);

    // Loading the row that is already loaded resets its values and applies them again: every move
    // is a complete gesture and it ends where it started; what the row leaves at default is silent.
    const auto roomValues = allValues();
    HostRecorder third(host);
    store.loadFactoryPreset(5);
    EXPECT_EQ(allValues(), roomValues);
    // Each parameter touched by the repeat load must close as many gestures as it opened.
    for (const auto& [id, count] : third.gestureBegins)
        EXPECT_EQ(third.gestureEnds[id], count) << id;
    for (const auto& [id, count] : third.changesOutsideGesture)
        EXPECT_EQ(count, 0) << id;
    // A parameter neither at the reset nor in the row stays at its value and must not be reported.
    EXPECT_EQ(third.changes.count(ParamIds::wowFlutter), 0u);
    EXPECT_EQ(third.changes.count(ParamIds::masterBypass), 0u);
}

// Snare plus a lowGain edit is the state that every out-of-range call must leave untouched.
TEST_F(FactoryPresetTest, IndexesOutsideTheListAreIgnored)
{
    store.loadFactoryPreset(2);
    set(ParamIds::lowGain, 5.0f);
    const auto before = allValues();

    // -1 is below the first row, 23 is one past the last (index 22), and 1000 is far outside.
    for (int index : {-1, 23, 1000})
    {
        store.loadFactoryPreset(index);
        EXPECT_EQ(allValues(), before);
        EXPECT_EQ(store.getCurrentName(), "Snare");
        EXPECT_EQ(store.getCurrentFactoryIndex(), 2);
    }
}

// Loading by index is expected not to call onPresetLoaded at all.
TEST_F(FactoryPresetTest, TheLoadOperationDoesNotAnnounceItself)
{
    int announcements = 0;
    store.onPresetLoaded = [&] { ++announcements; };
    store.loadFactoryPreset(3);
    EXPECT_EQ(announcements, 0);
}

// Uses the base fixture and its own store with a single made-up row, so the table under test does
// not constrain what the row may contain.
TEST_F(PresetStoreTest, RowsCannotReachTheBypassOrUnknownParameters)
{
    // The row tries to set the bypass, an id no parameter has, and lowGain above its range.
    PresetStore custom{
        host.parameters,
        currentStateVersion,
        migrateState,
        "Olvenmark Channel Strip",
        {{"Odd",
          {{ParamIds::masterBypass, 1.0f}, {"noSuchParameter", 3.0f}, {ParamIds::lowGain, 13.0f}},
          "Test",
          {}}}};

    set(ParamIds::masterBypass, 0.0f);
    // Records host traffic so it can show that the bypass is never even sent.
    HostRecorder recorder(host);
    custom.loadFactoryPreset(0);
    EXPECT_EQ(valueOf(ParamIds::masterBypass), 0.0f);
    EXPECT_EQ(recorder.changes.count(ParamIds::masterBypass), 0u);
    // The requested 13 lands at 12, the top of lowGain's range as this test expects; the unknown
    // id changes nothing and does not stop the load.
    EXPECT_EQ(valueOf(ParamIds::lowGain), 12.0f) << "values are snapped into the parameter's range";
    EXPECT_EQ(custom.getCurrentName(), "Odd");
    EXPECT_EQ(custom.getCurrentCategory(), "Test");
}
