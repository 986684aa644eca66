/*
 * Checks the structure of the popup menus the preset bar builds. Each juce::PopupMenu is flattened
 * into a tree of Row values and compared with a tree made by the small builder functions.
 * factoryRows derives the expected factory section from the store's own factory list, while the
 * user section and the "···" menu are spelled out literally. The operator<< lets gtest print both
 * whole trees when a comparison fails.
 */
#include "presets/bar/PresetBarTestSupport.h"

// The structure of the preset menu and the "···" menu as the bar builds them for showing:
// headers, category submenus, item IDs, ticks and disabled items.
namespace
{
// One menu entry as the tests compare it; a default Row is an enabled, unticked plain entry with
// ID 0, which header(), separator() and subMenu() build on.
struct Row
{
    juce::String text;
    int id = 0;
    bool enabled = true, ticked = false, header = false, separator = false;
    std::vector<Row> subMenu;

    // Submenus are compared recursively through std::vector's ==, so a wrong tick on a child fails
    // the comparison as surely as one on its category.
    bool operator==(const Row& other) const
    {
        return text == other.text && id == other.id && enabled == other.enabled && ticked == other.ticked &&
               header == other.header && separator == other.separator && subMenu == other.subMenu;
    }
};

// Used by gtest to print failures: headers in brackets, flags after the ID, submenu rows in braces
// separated by "; ".
std::ostream& operator<<(std::ostream& out, const Row& row)
{
    out << (row.header ? "[" : "") << row.text << (row.header ? "]" : "") << " #" << row.id
        << (row.enabled ? "" : " disabled") << (row.ticked ? " ticked" : "") << (row.separator ? " ---" : "");
    if (!row.subMenu.empty())
    {
        out << " {";
        for (const auto& r : row.subMenu)
            out << r << "; ";
        out << "}";
    }
    return out;
}

// The iterator walks only this menu's own level, so submenus are flattened by the recursive call
// below.
std::vector<Row> rowsOf(const juce::PopupMenu& menu)
{
    std::vector<Row> rows;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        // Aggregate order must match the field order: text, id, enabled, ticked, header,
        // separator, subMenu.
        Row row{item.text,        item.itemID, item.isEnabled, item.isTicked, item.isSectionHeader,
                item.isSeparator, {}};
        if (item.subMenu != nullptr)
            row.subMenu = rowsOf(*item.subMenu);
        rows.push_back(row);
    }
    return rows;
}

Row header(const char* text)
{
    Row r;
    r.text = text;
    r.header = true;
    return r;
}

Row item(const juce::String& text, int id, bool ticked = false, bool enabled = true)
{
    Row r;
    r.text = text;
    r.id = id;
    r.ticked = ticked;
    r.enabled = enabled;
    return r;
}

Row separator()
{
    Row r;
    r.separator = true;
    return r;
}

// The ID stays 0, so an expected submenu row never carries an item ID of its own.
Row subMenu(const juce::String& text, std::vector<Row> rows, bool ticked = false)
{
    Row r;
    r.text = text;
    r.ticked = ticked;
    r.subMenu = std::move(rows);
    return r;
}

class PresetBarMenuTest : public PresetBarTest
{
protected:
    // The factory part of the menu, with the entry `current` ticked and its category ticked when
    // `categoryTicked`.
    std::vector<Row> factoryRows(int current, bool categoryTicked)
    {
        // Factory index i gets menu ID i + 1, so "Default" (index 0) is ID 1 and the last factory
        // preset's ID equals the factory list's size.
        std::vector<Row> rows{header("Factory presets"), item("Default", 1, current == 0)};
        std::vector<std::pair<juce::String, std::vector<Row>>> categories;
        const auto& factory = store.getFactoryPresets();
        for (int i = 1; i < static_cast<int>(factory.size()); ++i)
        {
            const auto& preset = factory[static_cast<size_t>(i)];
            // A new submenu starts whenever the category differs from the previous preset's, so
            // the expectation only matches if the store keeps each category in one run and gives
            // every preset after "Default" a category.
            if (categories.empty() || categories.back().first != preset.category)
                categories.push_back({preset.category, {}});
            categories.back().second.push_back(item(preset.name, i + 1, i == current));
        }
        for (auto& [name, items] : categories)
        {
            // A current of 0 ("Default") or -1 (a user file) ticks no category; with current 1
            // ("Kick") the "Drums" submenu is ticked only if categoryTicked.
            const bool isCurrentCategory =
                current > 0 && factory[static_cast<size_t>(current)].category == name;
            rows.push_back(subMenu(name, items, isCurrentCategory && categoryTicked));
        }
        return rows;
    }
};
} // namespace

TEST_F(PresetBarMenuTest, PresetMenuListsFactoryCategoriesThenTheUserFiles)
{
    store.loadFactoryPreset(1);
    auto rows = rowsOf(bar.createPresetMenu(store.listAllPresets()));
    EXPECT_EQ(rows, factoryRows(1, true)) << "no user files: no User section";

    std::vector<juce::String> categories;
    for (const auto& row : rows)
        if (!row.subMenu.empty())
            categories.push_back(row.text);
    EXPECT_EQ(categories, (std::vector<juce::String>{"Drums", "Guitar", "Vocals", "Bass", "Mix"}));

    // A knob turn leaves "Kick" ticked but not its category.
    set(ParamIds::compressorThreshold, -30.0f);
    // The changed parameter leaves the preset modified, which is what drops the tick from its
    // category.
    EXPECT_EQ(rowsOf(bar.createPresetMenu(store.listAllPresets())), factoryRows(1, false));

    makeUserPreset("b second");
    makeUserPreset("A first");
    ASSERT_TRUE(store.loadUserPreset(store.getUserPresetFile("b second").getFullPathName()));
    // With -1 no factory entry is ticked, because a user file is current.
    auto expected = factoryRows(-1, false);
    expected.push_back(header("User"));
    // User entries follow the factory IDs (the last factory ID here is 23) and appear by name, not
    // in the order they were made.
    expected.push_back(item("A first", 24));
    expected.push_back(item("b second", 25, true));
    EXPECT_EQ(rowsOf(bar.createPresetMenu(store.listAllPresets())), expected);
}

TEST_F(PresetBarMenuTest, PresetMenuIdsFollowTheSnapshotItWasBuiltFrom)
{
    // Factory entries without a category stay at the top level under a header; a category met
    // again after a top-level row keeps its first place.
    ParameterHost otherHost;
    // "Init" and "Flat" have no category; the expected menu lists them at the top level before the
    // "Keys" and "Pads" submenus.
    std::vector<FactoryPreset> factory{{"Init", {}, {}, {}},
                                       {"One", {}, "Keys", {}},
                                       {"Flat", {}, {}, {}},
                                       {"Two", {}, "Keys", {}},
                                       {"Three", {}, "Pads", {}}};
    PresetStore otherStore{otherHost.parameters, currentStateVersion, migrateState, "Olvenmark Channel Strip",
                           factory};
    // Index 3 is "Two", so both it and its "Keys" submenu are ticked.
    otherStore.loadFactoryPreset(3);
    PresetBar otherBar{otherStore, faceplateTypeface()};

    // The menu is built from this list, not from the store, so IDs follow list position: "Mine",
    // sixth, gets ID 6 even though its path does not exist.
    const std::vector<PresetEntry> list{{"Init", 0, {}, "Factory"},  {"One", 1, {}, "Factory"},
                                        {"Flat", 2, {}, "Factory"},  {"Two", 3, {}, "Factory"},
                                        {"Three", 4, {}, "Factory"}, {"Mine", -1, "/nowhere/Mine", "User"}};
    const std::vector<Row> expected{
        header("Factory presets"),
        item("Init", 1),
        item("Flat", 3),
        subMenu("Keys", {item("One", 2), item("Two", 4, true)}, true),
        subMenu("Pads", {item("Three", 5)}),
        header("User"),
        item("Mine", 6),
    };
    EXPECT_EQ(rowsOf(otherBar.createPresetMenu(list)), expected);
}

TEST_F(PresetBarMenuTest, OptionsMenuHasTheVersionLineDeleteStateAndSizes)
{
    // Without a version line, a current user file or a size callback.
    EXPECT_EQ(rowsOf(bar.createOptionsMenu(std::nullopt)),
              (std::vector<Row>{item("Save as...", 1), item("Delete", 2, false, false),
                                item("Show presets folder", 3)}));

    bar.versionLine = "Version 1.2.0 (RLX00072)";
    bar.onSizeChosen = [](int) {};
    bar.currentSize = 125;
    const PresetEntry current{"Bridge", -1,
                              presetFolder.getChildFile("Bridge.olvenmark-preset").getFullPathName(), "User"};
    // The version line takes ID 4 and is disabled; size entries use 100 plus the percentage (100%
    // is 200, 150% is 250), and the tick goes to the entry matching currentSize.
    EXPECT_EQ(rowsOf(bar.createOptionsMenu(current)),
              (std::vector<Row>{
                  item("Version 1.2.0 (RLX00072)", 4, false, false), separator(), item("Save as...", 1),
                  item("Delete \"Bridge\"", 2), item("Show presets folder", 3), separator(),
                  subMenu("Size", {item("100%", 200), item("125%", 225, true), item("150%", 250)})}));
}
