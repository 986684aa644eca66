#pragma once

#include "presets/store/PresetStore.h"

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace olvenmark::presets
{
// The strip across the top of the plug-in window: the current preset with its category and a
// modified mark, arrows that step through every preset, the preset menu, SAVE, a small menu (save
// as, delete, the presets folder, window size) and the "?" that opens the help panel. Everything
// goes through the processor's PresetStore; the bar itself keeps no preset state.
class PresetBar : public juce::Component, private juce::Timer
{
public:
    using Tip = std::pair<juce::String, juce::String>; // title, text

    struct HelpSection
    {
        juce::String title;
        std::vector<std::pair<juce::String, juce::String>> entries; // label, text
    };

    class HelpText;
    class TipsPanel;

    // The clickable areas, in the order they sit from left to right.
    enum class Zone
    {
        none,
        previous,
        name,
        next,
        save,
        menu,
        help
    };

    // What the name box shows: the category prefix and the name side by side, centred, or (when
    // there is no prefix or the two do not fit) the name alone, squeezed and then cut to fit.
    struct NameText
    {
        juce::String prefix; // empty when the name is drawn alone
        juce::String name;
        bool fitted = false; // drawn alone in the whole text area
    };

    static constexpr int timerPeriodMs = 200;
    static constexpr float barHeight = 54.0f;

    // Menu item IDs of the "···" menu. Size items are 100 + the percentage.
    enum OptionsMenuItem
    {
        saveAsItem = 1,
        deleteItem = 2,
        showFolderItem = 3,
        versionItem = 4,
        sizeItemBase = 100
    };

    PresetBar(PresetStore& store, juce::Typeface::Ptr typeface);
    ~PresetBar() override;

    // Set by the editor: called with a window size in percent from the Size submenu. When empty,
    // the Size submenu is left out.
    std::function<void(int)> onSizeChosen;
    int currentSize = 100; // ticked in the Size submenu
    std::vector<Tip> tips; // the general tips, then the editor's own
    std::vector<HelpSection> helpSections;

    // The disabled first line of the "···" menu; none when empty.
    juce::String versionLine;

    Zone zoneAt(juce::Point<float> position) const;
    juce::Rectangle<float> getNameBoxArea() const;
    juce::Rectangle<float> getOptionsButtonArea() const;
    NameText getNameText() const;

    // The menus exactly as the bar shows them. The preset menu's item k + 1 is entry k of the list;
    // `currentFile` is the entry of the current user file, if any.
    juce::PopupMenu createPresetMenu(const std::vector<PresetEntry>& list) const;
    juce::PopupMenu createOptionsMenu(const std::optional<PresetEntry>& currentFile) const;

    // The help panel last opened (hidden once closed), or null.
    TipsPanel* getHelpPanel() const { return helpPanel.get(); }

    void mouseEnter(const juce::MouseEvent&) override;
    void mouseMove(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void paint(juce::Graphics&) override;

private:
    struct Geometry
    {
        float width, height, e, x0, bx, by;
    };

    Geometry geometry() const;
    juce::Font font(float pointHeight, float kerning) const;

    void timerCallback() override;
    void refreshShownState();

    void showPresetMenu();
    void loadFromMenu(const PresetEntry& entry);
    void showOptionsMenu();
    void handleOptionsResult(int result, const std::optional<PresetEntry>& currentFile);
    std::optional<PresetEntry> currentUserFileEntry() const;
    void save();
    void showSaveDialog();
    void saveAs(const juce::String& text);
    void saveNow(const juce::String& name);
    void askToDelete(const PresetEntry& entry);
    void report(const juce::Result& result);
    void showMessage(const juce::MessageBoxOptions& options, std::function<void(int)> onResult);
    void openHelp();

    PresetStore* store;
    juce::Typeface::Ptr typeface;
    std::unique_ptr<TipsPanel> helpPanel;
    bool shownModified = false;
    juce::String shownName;

    std::optional<juce::Point<float>> hoverPosition;

    // Dialogs close with the bar: a box left on screen after its editor has gone could do nothing.
    juce::ScopedMessageBox messageBox;
    juce::Component::SafePointer<juce::AlertWindow> saveDialog;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PresetBar)
};
} // namespace olvenmark::presets
