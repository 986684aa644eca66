// The preset bar in one file: the name field, the arrows, the menu, saving, renaming and deleting
// all act on the same current-preset state and its asynchronous dialogs, which hold safe pointers
// into this component; separating them would mean passing that state between files.

#include "presets/bar/PresetBar.h"
#include "presets/bar/PanelFont.h"
#include "presets/bar/PanelPalette.h"

#include "presets/bar/TipsPanel.h"
#include "processor/parameters/ParameterTable.h"

#include <algorithm>
#include <iterator>

namespace olvenmark::presets
{
namespace
{
constexpr float nameBoxWidth = 400.0f;
constexpr float nameBoxHeight = 34.0f;
constexpr float arrowWidth = 34.0f;
constexpr float nameTextInset = 38.0f;
constexpr float nameTextWidth = 324.0f;
constexpr float groupWidth = 610.0f;

const juce::String placeholderName{juce::CharPointer_UTF8("\xe2\x80\x94")};      // em dash
const juce::String categorySeparator{juce::CharPointer_UTF8(" \xc2\xb7 ")};      // " · "
const juce::String previousArrow{juce::CharPointer_UTF8("\xe2\x80\xb9")};        // single left angle quote
const juce::String nextArrow{juce::CharPointer_UTF8("\xe2\x80\xba")};            // single right angle quote
const juce::String moreDots{juce::CharPointer_UTF8("\xc2\xb7\xc2\xb7\xc2\xb7")}; // three middle dots

// A hovered element: each of red, green and blue moved towards white, 255 - (255 - c) / 1.35.
juce::Colour hovered(juce::Colour c)
{
    const auto lift = [](juce::uint8 v) { return static_cast<juce::uint8>(255.0f - (255.0f - v) / 1.35f); };
    return juce::Colour(lift(c.getRed()), lift(c.getGreen()), lift(c.getBlue()), c.getAlpha());
}

// The names the faceplate and hosts show for parameter IDs, in the order given.
juce::String parameterNames(const juce::StringArray& ids)
{
    juce::StringArray names;
    for (const auto& id : ids)
    {
        const auto& table = parameterTable();
        const auto entry =
            std::find_if(table.begin(), table.end(), [&id](const auto& e) { return e.id == id; });
        names.add(entry != table.end() ? entry->name : id);
    }
    return names.joinIntoString(", ");
}

juce::String quoted(const juce::String& name)
{
    return "\"" + name + "\"";
}
} // namespace

PresetBar::PresetBar(PresetStore& presetStore, juce::Typeface::Ptr faceplateTypeface)
    : store(&presetStore), typeface(std::move(faceplateTypeface))
{
    setName("Presets");
    setRepaintsOnMouseActivity(true);

    tips = {{"Drag up or right", "Turns a knob"},
            {"Shift-drag", "Fine adjustment"},
            {"Double-click a knob", "Back to its default"},
            {"Click a printed value", "Jumps the knob straight to it"},
            {"Rest the pointer on a knob", "Shows its value"},
            {"Click the preset name", "Lists every preset; the arrows step through them"}};

    startTimer(timerPeriodMs);
}

PresetBar::~PresetBar()
{
    stopTimer();
    if (saveDialog != nullptr)
        saveDialog.deleteAndZero();
    messageBox.close();
}

//==============================================================================
PresetBar::Geometry PresetBar::geometry() const
{
    Geometry g{};
    g.width = static_cast<float>(getWidth());
    g.height = static_cast<float>(getHeight());
    g.e = g.height - 1.4f;
    g.x0 = (g.width - groupWidth) / 2.0f;
    g.bx = g.x0 + 92.0f;
    g.by = (g.e - nameBoxHeight) / 2.0f;
    return g;
}

juce::Font PresetBar::font(float pointHeight, float kerning) const
{
    return panelFontInPoints(typeface, pointHeight, kerning);
}

juce::Rectangle<float> PresetBar::getNameBoxArea() const
{
    const auto g = geometry();
    return {g.bx, g.by, nameBoxWidth, nameBoxHeight};
}

juce::Rectangle<float> PresetBar::getOptionsButtonArea() const
{
    const auto g = geometry();
    return {g.x0 + 572.0f, 0.0f, 38.0f, g.e};
}

PresetBar::Zone PresetBar::zoneAt(juce::Point<float> p) const
{
    const auto g = geometry();

    // Each zone holds its left and top edges but not its right and bottom ones, so neighbours
    // never share a point.
    const auto within = [](float v, float from, float to) { return v >= from && v < to; };

    if (within(p.y, g.by, g.by + nameBoxHeight))
    {
        if (within(p.x, g.bx, g.bx + arrowWidth))
            return Zone::previous;
        if (within(p.x, g.bx + arrowWidth, g.bx + nameBoxWidth - arrowWidth))
            return Zone::name;
        if (within(p.x, g.bx + nameBoxWidth - arrowWidth, g.bx + nameBoxWidth))
            return Zone::next;
    }

    if (within(p.y, 0.0f, g.e))
    {
        if (within(p.x, g.bx + 422.0f, g.bx + 480.0f))
            return Zone::save;
        if (within(p.x, g.bx + 480.0f, g.bx + 518.0f))
            return Zone::menu;
        if (within(p.x, g.width - 52.0f, g.width - 12.0f))
            return Zone::help;
    }

    return Zone::none;
}

PresetBar::NameText PresetBar::getNameText() const
{
    NameText result;
    const auto name = store->getCurrentName();
    result.name = name.isEmpty() ? placeholderName : (shownModified ? name + " *" : name);

    const auto category = store->getCurrentCategory();
    const auto prefix = category.isEmpty() ? juce::String() : category.toUpperCase() + categorySeparator;

    const auto textFont = font(14.0f, 0.12f);
    const auto prefixWidth = juce::GlyphArrangement::getStringWidth(textFont, prefix);
    const auto nameWidth = juce::GlyphArrangement::getStringWidth(textFont, result.name);

    if (prefix.isNotEmpty() && prefixWidth + nameWidth <= nameTextWidth)
        result.prefix = prefix;
    else
        result.fitted = true;
    return result;
}

//==============================================================================
void PresetBar::paint(juce::Graphics& g)
{
    const auto geo = geometry();
    const auto hover = hoverPosition.has_value() ? zoneAt(*hoverPosition) : Zone::none;
    const auto accent = [hover](Zone zone) {
        return hover == zone ? hovered(juce::Colour(PanelPalette::accent))
                             : juce::Colour(PanelPalette::accent);
    };

    g.fillAll(juce::Colour(PanelPalette::barBackground));
    g.setColour(juce::Colour(PanelPalette::rule));
    g.fillRect(0.0f, geo.e, geo.width, 1.4f);

    g.setColour(juce::Colour(PanelPalette::label));
    g.setFont(font(11.0f, 0.32f));
    g.drawText("PRESET", juce::Rectangle<float>(geo.x0, 0.0f, 76.0f, geo.e),
               juce::Justification::centredRight, false);

    const juce::Rectangle<float> box{geo.bx, geo.by, nameBoxWidth, nameBoxHeight};
    g.setColour(juce::Colour(PanelPalette::nameBoxFill));
    g.fillRoundedRectangle(box, 5.0f);
    g.setColour(juce::Colour(PanelPalette::nameBoxOutline));
    g.drawRoundedRectangle({geo.bx + 0.7f, geo.by + 0.7f, 398.6f, 32.6f}, 5.0f, 1.4f);

    g.setFont(font(19.0f, 0.0f));
    g.setColour(accent(Zone::previous));
    g.drawText(previousArrow, juce::Rectangle<float>(geo.bx, geo.by, arrowWidth, nameBoxHeight),
               juce::Justification::centred, false);
    g.setColour(accent(Zone::next));
    g.drawText(nextArrow, juce::Rectangle<float>(geo.bx + 366.0f, geo.by, arrowWidth, nameBoxHeight),
               juce::Justification::centred, false);

    const auto nameText = getNameText();
    const bool nameHovered = hover == Zone::name;
    const auto textFont = font(14.0f, 0.12f);
    g.setFont(textFont);

    if (!nameText.fitted)
    {
        const auto prefixWidth = juce::GlyphArrangement::getStringWidth(textFont, nameText.prefix);
        const auto nameWidth = juce::GlyphArrangement::getStringWidth(textFont, nameText.name);
        const auto left = geo.bx + nameTextInset + (nameTextWidth - prefixWidth - nameWidth) / 2.0f;

        g.setColour(nameHovered ? hovered(juce::Colour(PanelPalette::label))
                                : juce::Colour(PanelPalette::label));
        g.drawText(nameText.prefix, juce::Rectangle<float>(left, geo.by, prefixWidth, nameBoxHeight),
                   juce::Justification::centredLeft, false);
        g.setColour(nameHovered ? hovered(juce::Colour(PanelPalette::cream))
                                : juce::Colour(PanelPalette::cream));
        g.drawText(nameText.name,
                   juce::Rectangle<float>(left + prefixWidth, geo.by, nameWidth, nameBoxHeight),
                   juce::Justification::centredLeft, false);
    }
    else
    {
        g.setColour(nameHovered ? hovered(juce::Colour(PanelPalette::cream))
                                : juce::Colour(PanelPalette::cream));
        const juce::Rectangle<int> area{juce::roundToInt(geo.bx + nameTextInset), juce::roundToInt(geo.by),
                                        juce::roundToInt(nameTextWidth), juce::roundToInt(nameBoxHeight)};
        g.drawFittedText(nameText.name, area, juce::Justification::centred, 1, 0.75f);
    }

    g.setColour(accent(Zone::save));
    g.setFont(font(12.0f, 0.22f));
    g.drawText("SAVE", juce::Rectangle<float>(geo.x0 + 514.0f, 0.0f, 58.0f, geo.e),
               juce::Justification::centred, false);

    g.setColour(accent(Zone::menu));
    g.setFont(font(18.0f, 0.0f));
    g.drawText(moreDots, getOptionsButtonArea(), juce::Justification::centred, false);

    const auto helpTop = (geo.e - 22.0f) / 2.0f;
    g.setColour(accent(Zone::help));
    g.drawEllipse(geo.width - 43.0f + 0.7f, helpTop + 0.7f, 20.6f, 20.6f, 1.4f);
    g.setFont(font(13.0f, 0.0f));
    g.drawText("?", juce::Rectangle<float>(geo.width - 42.7f, helpTop + 0.5f, 22.0f, 22.0f),
               juce::Justification::centred, false);
}

//==============================================================================
void PresetBar::mouseEnter(const juce::MouseEvent& e)
{
    hoverPosition = e.position;
}

void PresetBar::mouseMove(const juce::MouseEvent& e)
{
    hoverPosition = e.position;
    repaint();
}

void PresetBar::mouseDrag(const juce::MouseEvent& e)
{
    hoverPosition = e.position;
}

void PresetBar::mouseExit(const juce::MouseEvent&)
{
    hoverPosition.reset();
}

void PresetBar::mouseUp(const juce::MouseEvent& e)
{
    // A press that turned into a drag is not a click, wherever it ends.
    if (e.mouseWasDraggedSinceMouseDown())
        return;

    switch (zoneAt(e.position))
    {
    case Zone::previous:
        store->stepPreset(-1);
        refreshShownState();
        break;
    case Zone::next:
        store->stepPreset(1);
        refreshShownState();
        break;
    case Zone::name:
        showPresetMenu();
        break;
    case Zone::save:
        save();
        break;
    case Zone::menu:
        showOptionsMenu();
        break;
    case Zone::help:
        openHelp();
        break;
    case Zone::none:
        break;
    }

    repaint();
}

void PresetBar::timerCallback()
{
    const auto modified = store->isModified();
    const auto name = store->getCurrentName();
    if (modified != shownModified || name != shownName)
    {
        shownModified = modified;
        shownName = name;
        repaint();
    }
}

void PresetBar::refreshShownState()
{
    // After a load or save the mark is cleared at once rather than at the next tick.
    shownModified = store->isModified();
    shownName = store->getCurrentName();
}

//==============================================================================
juce::PopupMenu PresetBar::createPresetMenu(const std::vector<PresetEntry>& list) const
{
    juce::PopupMenu menu;
    std::vector<std::pair<juce::String, juce::PopupMenu>> pendingCategories;
    const auto currentCategory = store->getCurrentCategory();
    const auto modified = store->isModified();

    const auto addPendingCategories = [&]
    {
        for (auto& [category, subMenu] : pendingCategories)
            menu.addSubMenu(category, subMenu, true, nullptr, category == currentCategory && !modified);
        pendingCategories.clear();
    };

    juce::String previousSource;
    bool firstMainEntry = true;

    for (size_t k = 0; k < list.size(); ++k)
    {
        const auto& entry = list[k];
        const auto itemId = static_cast<int>(k) + 1;
        const auto ticked = store->isCurrentPreset(entry);

        if (entry.factoryIndex >= 0 && entry.source == "Factory")
        {
            const auto& factory = store->getFactoryPresets();
            const auto& category = factory[static_cast<size_t>(entry.factoryIndex)].category;
            if (category.isNotEmpty())
            {
                auto found =
                    std::find_if(pendingCategories.begin(), pendingCategories.end(),
                                 [&category](const auto& pending) { return pending.first == category; });
                if (found == pendingCategories.end())
                {
                    pendingCategories.emplace_back(category, juce::PopupMenu());
                    found = std::prev(pendingCategories.end());
                }
                found->second.addItem(itemId, entry.name, true, ticked);
                continue;
            }
        }

        if (firstMainEntry || entry.source != previousSource)
        {
            if (entry.source != "Factory")
                addPendingCategories();
            menu.addSectionHeader(entry.source == "Factory" ? "Factory presets" : "User");
        }

        firstMainEntry = false;
        previousSource = entry.source;
        menu.addItem(itemId, entry.name, true, ticked);
    }

    addPendingCategories();
    return menu;
}

void PresetBar::showPresetMenu()
{
    auto list = std::make_shared<std::vector<PresetEntry>>(store->listAllPresets());
    auto menu = createPresetMenu(*list);
    const auto area = localAreaToGlobal(getNameBoxArea().getSmallestIntegerContainer());

    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(this).withTargetScreenArea(area),
                       [bar = juce::Component::SafePointer<PresetBar>(this), list](int result)
                       {
                           if (bar == nullptr || result <= 0 || result > static_cast<int>(list->size()))
                               return;
                           bar->loadFromMenu((*list)[static_cast<size_t>(result - 1)]);
                       });
}

void PresetBar::loadFromMenu(const PresetEntry& entry)
{
    if (entry.factoryIndex >= 0)
    {
        store->chooseFactoryPreset(entry.factoryIndex);
    }
    else if (juce::StringArray skipped; store->chooseUserPreset(entry.path, &skipped))
    {
        if (!skipped.isEmpty())
            showMessage(juce::MessageBoxOptions()
                            .withIconType(juce::MessageBoxIconType::NoIcon)
                            .withTitle("Preset loaded in part")
                            .withMessage(quoted(entry.name) + " holds values that couldn't be read (" +
                                         parameterNames(skipped) +
                                         "). Those controls were set to their defaults.")
                            .withButton("OK")
                            .withAssociatedComponent(this),
                        nullptr);
    }
    else
    {
        showMessage(juce::MessageBoxOptions()
                        .withIconType(juce::MessageBoxIconType::NoIcon)
                        .withTitle("Preset not loaded")
                        .withMessage(quoted(entry.name) +
                                     " couldn't be read. The file may be damaged or from a newer version.")
                        .withButton("OK")
                        .withAssociatedComponent(this),
                    nullptr);
    }

    refreshShownState();
    repaint();
}

//==============================================================================
std::optional<PresetEntry> PresetBar::currentUserFileEntry() const
{
    const auto path = store->getCurrentUserPresetFile();
    if (path.isEmpty())
        return std::nullopt;
    return PresetEntry{store->getCurrentName(), -1, path, "User"};
}

juce::PopupMenu PresetBar::createOptionsMenu(const std::optional<PresetEntry>& currentFile) const
{
    juce::PopupMenu menu;

    if (versionLine.isNotEmpty())
    {
        menu.addItem(versionItem, versionLine, false);
        menu.addSeparator();
    }

    menu.addItem(saveAsItem, "Save as...");
    if (currentFile.has_value())
        menu.addItem(deleteItem, "Delete " + quoted(currentFile->name), true);
    else
        menu.addItem(deleteItem, "Delete", false);
    menu.addItem(showFolderItem, "Show presets folder");

    if (onSizeChosen)
    {
        juce::PopupMenu sizes;
        for (const auto percent : {100, 125, 150})
            sizes.addItem(sizeItemBase + percent, juce::String(percent) + "%", true, percent == currentSize);
        menu.addSeparator();
        menu.addSubMenu("Size", sizes);
    }

    return menu;
}

void PresetBar::showOptionsMenu()
{
    const auto currentFile = currentUserFileEntry();
    auto menu = createOptionsMenu(currentFile);
    const auto area = localAreaToGlobal(getOptionsButtonArea().getSmallestIntegerContainer());

    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(this).withTargetScreenArea(area),
                       [bar = juce::Component::SafePointer<PresetBar>(this), currentFile](int result)
                       {
                           if (bar != nullptr)
                               bar->handleOptionsResult(result, currentFile);
                       });
}

void PresetBar::handleOptionsResult(int result, const std::optional<PresetEntry>& currentFile)
{
    if (result == saveAsItem)
    {
        showSaveDialog();
    }
    else if (result == deleteItem)
    {
        if (currentFile.has_value())
            askToDelete(*currentFile);
    }
    else if (result == showFolderItem)
    {
        const auto folder = store->getUserPresetFolder();
        if (folder.createDirectory().wasOk())
            folder.revealToUser();
    }
    else if (result > sizeItemBase && onSizeChosen)
    {
        currentSize = result - sizeItemBase;
        onSizeChosen(currentSize);
    }
}

//==============================================================================
void PresetBar::save()
{
    const auto currentFile = store->getCurrentUserPresetFile();
    const auto name = store->getCurrentName();

    // SAVE overwrites the current file. A file whose stored name would be saved under another
    // file name (renamed by hand, or a name the file system cannot hold) goes through the dialog
    // instead, which asks before replacing anything.
    if (currentFile.isNotEmpty() &&
        store->getUserPresetFile(name).getFullPathName().equalsIgnoreCase(currentFile))
        saveNow(name);
    else
        showSaveDialog();
}

void PresetBar::showSaveDialog()
{
    if (saveDialog != nullptr)
        saveDialog.deleteAndZero();

    const auto initialName =
        store->getCurrentUserPresetFile().isNotEmpty() ? store->getCurrentName() : juce::String();

    auto* dialog =
        new juce::AlertWindow("Save preset", "Name for this preset:", juce::MessageBoxIconType::NoIcon, this);
    dialog->addTextEditor("name", initialName, {}, false);
    dialog->addButton("Save", 1, juce::KeyPress(juce::KeyPress::returnKey));
    dialog->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    saveDialog = dialog;

    dialog->enterModalState(true,
                            juce::ModalCallbackFunction::create(
                                [bar = juce::Component::SafePointer<PresetBar>(this),
                                 window = juce::Component::SafePointer<juce::AlertWindow>(dialog)](int result)
                                {
                                    if (result != 1 || bar == nullptr || window == nullptr)
                                        return;
                                    bar->saveAs(window->getTextEditorContents("name"));
                                }),
                            true);
}

void PresetBar::saveAs(const juce::String& text)
{
    // The file the store will write: the same cleaning, so nothing typed reaches the file system
    // as a path.
    const auto cleanName = PresetStore::sanitisePresetName(text);
    const auto file = store->getUserPresetFile(text);
    const auto currentFile = store->getCurrentUserPresetFile();

    if (cleanName.isNotEmpty() && file.existsAsFile() &&
        !file.getFullPathName().equalsIgnoreCase(currentFile))
    {
        showMessage(
            juce::MessageBoxOptions()
                .withIconType(juce::MessageBoxIconType::QuestionIcon)
                .withTitle("Replace preset")
                .withMessage(quoted(file.getFileNameWithoutExtension()) + " already exists. Replace it?")
                .withButton("Replace")
                .withButton("Cancel")
                .withAssociatedComponent(this),
            [bar = juce::Component::SafePointer<PresetBar>(this), text](int result)
            {
                if (result == 1 && bar != nullptr)
                    bar->saveNow(text);
            });
        return;
    }

    saveNow(text);
}

void PresetBar::saveNow(const juce::String& name)
{
    report(store->savePreset(name));
    refreshShownState();
    repaint();
}

void PresetBar::askToDelete(const PresetEntry& entry)
{
    showMessage(juce::MessageBoxOptions()
                    .withIconType(juce::MessageBoxIconType::QuestionIcon)
                    .withTitle("Delete preset")
                    .withMessage("Delete " + quoted(entry.name) + "? This can't be undone.")
                    .withButton("Delete")
                    .withButton("Cancel")
                    .withAssociatedComponent(this),
                [bar = juce::Component::SafePointer<PresetBar>(this), entry](int result)
                {
                    if (result != 1 || bar == nullptr)
                        return;
                    bar->report(bar->store->deleteUserPreset(entry));
                    bar->refreshShownState();
                    bar->repaint();
                });
}

void PresetBar::report(const juce::Result& result)
{
    if (result.wasOk() || result.getErrorMessage().isEmpty())
        return;

    showMessage(juce::MessageBoxOptions()
                    .withIconType(juce::MessageBoxIconType::NoIcon)
                    .withTitle("Preset")
                    .withMessage(result.getErrorMessage())
                    .withButton("OK")
                    .withAssociatedComponent(this),
                nullptr);
}

void PresetBar::showMessage(const juce::MessageBoxOptions& options, std::function<void(int)> onResult)
{
    // Boxes are shown once the current event is over, so a box raised from another box's answer
    // never replaces the one whose callback is still running.
    juce::MessageManager::callAsync(
        [bar = juce::Component::SafePointer<PresetBar>(this), options, onResult = std::move(onResult)]
        {
            if (bar != nullptr)
                bar->messageBox = juce::AlertWindow::showScopedAsync(options, onResult);
        });
}

//==============================================================================
void PresetBar::openHelp()
{
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return;

    if (helpPanel != nullptr)
        if (auto* oldParent = helpPanel->getParentComponent())
            oldParent->removeChildComponent(helpPanel.get());

    helpPanel = std::make_unique<TipsPanel>(tips, helpSections, typeface);

    // The panel covers the whole window at the bar's scale.
    const auto transform = getTransform();
    helpPanel->setTransform(transform);
    helpPanel->setBounds(
        parent->getLocalBounds().toFloat().transformedBy(transform.inverted()).getSmallestIntegerContainer());
    helpPanel->setVisible(true);
    parent->addChildComponent(helpPanel.get());
    helpPanel->toFront(true);
    helpPanel->grabKeyboardFocus();
}
} // namespace olvenmark::presets
