#include "presets/store/PresetStore.h"

#include "presets/store/PresetFile.h"
#include "presets/store/UserPresetFolder.h"
#include "processor/parameters/ParameterIds.h"

#include <algorithm>
#include <cmath>

namespace
{
using ScopedLock = std::lock_guard<std::recursive_mutex>;

bool isMasterBypass(const juce::RangedAudioParameter& parameter)
{
    return parameter.getParameterID() == ParamIds::masterBypass;
}

// A change made on the user's behalf: hosts record it as automation like a knob turn.
void setAsHostVisibleChange(juce::RangedAudioParameter& parameter, float normalisedValue)
{
    parameter.beginChangeGesture();
    parameter.setValue(normalisedValue);
    parameter.sendValueChangedMessageToListeners(normalisedValue);
    parameter.endChangeGesture();
}

// C0 and C1 controls and DEL: line breaks, tabs and terminal escapes have no place in a name
// that is shown, printed and written into file names and saved states.
bool isControlCharacter(juce::juce_wchar c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

juce::String withoutControlCharacters(const juce::String& text)
{
    juce::String cleaned;
    cleaned.preallocateBytes(text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        cleaned += juce::String::charToString(isControlCharacter(c) ? juce::juce_wchar(' ') : c);
    }
    return cleaned;
}

int wrapIndex(int index, int size)
{
    return ((index % size) + size) % size;
}
} // namespace

PresetStore::PresetStore(juce::AudioProcessorValueTreeState& parametersToUse, int stateVersionToWrite,
                         StateMigration migration, juce::String product, std::vector<FactoryPreset> factory,
                         juce::File userPresetFolder)
    : parameters(parametersToUse), stateVersion(stateVersionToWrite), migrate(std::move(migration)),
      productName(std::move(product)), factoryPresets(std::move(factory)),
      chosenUserPresetFolder(std::move(userPresetFolder))
{
}

void PresetStore::chooseFactoryPreset(int index)
{
    if (index < 0 || index >= static_cast<int>(factoryPresets.size()))
        return;
    if (beforePresetChosen)
        beforePresetChosen();
    loadFactoryPreset(index);
    if (onPresetLoaded)
        onPresetLoaded();
}

bool PresetStore::chooseUserPreset(const juce::String& path, juce::StringArray* skippedValues)
{
    if (beforePresetChosen)
        beforePresetChosen();
    if (!loadUserPreset(path, skippedValues))
        return false;
    if (onPresetLoaded)
        onPresetLoaded();
    return true;
}

const std::vector<FactoryPreset>& PresetStore::getFactoryPresets() const
{
    return factoryPresets;
}

juce::File PresetStore::getUserPresetFolder() const
{
    if (chosenUserPresetFolder != juce::File())
        return chosenUserPresetFolder;
    return defaultUserPresetFolder(productName);
}

juce::File PresetStore::getUserPresetFile(const juce::String& name) const
{
    // Built as text rather than with getChildFile, which would treat a name starting with "~" as a
    // home folder. sanitisePresetName has removed every separator, so the name is one path element.
    const auto folder = getUserPresetFolder();
    return juce::File(folder.getFullPathName() + juce::File::getSeparatorString() + sanitisePresetName(name) +
                      fileExtension);
}

std::vector<juce::RangedAudioParameter*> PresetStore::getRangedParameters() const
{
    std::vector<juce::RangedAudioParameter*> ranged;
    for (auto* parameter : parameters.processor.getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            ranged.push_back(r);
    return ranged;
}

std::vector<float> PresetStore::takeBaseline() const
{
    std::vector<float> values;
    for (auto* parameter : getRangedParameters())
        values.push_back(parameter->getValue());
    return values;
}

bool PresetStore::isFactoryName(const juce::String& name) const
{
    return std::any_of(factoryPresets.begin(), factoryPresets.end(),
                       [&name](const FactoryPreset& preset)
                       {
                           return preset.name.equalsIgnoreCase(name) ||
                                  (preset.formerName.isNotEmpty() &&
                                   preset.formerName.equalsIgnoreCase(name));
                       });
}

bool PresetStore::isInsideUserPresetFolder(const juce::String& path) const
{
    // A relative path would be resolved against whatever the host's working folder is. The File
    // constructor folds "." and ".." away, so the test below is on the real location.
    if (path.isEmpty() || !juce::File::isAbsolutePath(path))
        return false;
    return juce::File(path).isAChildOf(getUserPresetFolder());
}

std::vector<PresetEntry> PresetStore::listAllPresets() const
{
    std::vector<PresetEntry> entries;
    for (size_t i = 0; i < factoryPresets.size(); ++i)
        entries.push_back({factoryPresets[i].name, static_cast<int>(i), {}, "Factory"});

    const auto files = findUserPresetFiles(getUserPresetFolder());
    for (const auto& file : files)
        entries.push_back(
            {limitPresetName(file.getFileNameWithoutExtension()), -1, file.getFullPathName(), "User"});
    return entries;
}

void PresetStore::loadFactoryPreset(int index)
{
    if (index < 0 || index >= static_cast<int>(factoryPresets.size()))
        return;

    for (auto* parameter : getRangedParameters())
    {
        if (isMasterBypass(*parameter))
            continue;
        // Compared exactly: a host may have left a parameter a hair off, or a switch between its
        // two positions, and after a load every value must be exactly the preset's.
        const auto defaultValue = parameter->getDefaultValue();
        if (parameter->getValue() != defaultValue)
            setAsHostVisibleChange(*parameter, defaultValue);
    }

    const auto& preset = factoryPresets[static_cast<size_t>(index)];
    for (const auto& [id, value] : preset.values)
    {
        auto* parameter = parameters.getParameter(id);
        if (parameter == nullptr || isMasterBypass(*parameter))
            continue;

        const auto& range = parameter->getNormalisableRange();
        const auto normalised = range.convertTo0to1(range.snapToLegalValue(value));
        if (parameter->getValue() != normalised)
            setAsHostVisibleChange(*parameter, normalised);
    }

    setCurrentPreset(preset.name, index, {});
}

bool PresetStore::loadUserPreset(const juce::String& path, juce::StringArray* skippedValues)
{
    if (!juce::File::isAbsolutePath(path))
        return false;

    const juce::File file(path);
    auto preset = readPresetFile(file, productName);
    if (!preset.has_value())
        return false;

    auto& state = preset->state;

    // A preset never switches the bypass. Files this store writes carry no bypass, but a file from
    // elsewhere may carry any number of children with its id, and the parameter state binds to the
    // last child with an id whatever its tag: every one of them goes, and the current value is
    // handed over instead (restoreState would give a missing one its default).
    if (auto* bypass = parameters.getParameter(ParamIds::masterBypass))
    {
        while (auto* child = findChildWithId(state, ParamIds::masterBypass))
            state.removeChildElement(child, true);

        auto* child = state.createNewChildElement("PARAM");
        child->setAttribute("id", ParamIds::masterBypass);
        child->setAttribute("value", bypass->convertFrom0to1(bypass->getValue()));
    }

    const auto skipped = restoreState(parameters, stateVersion, migrate, std::move(state));
    if (skippedValues != nullptr)
        *skippedValues = skipped;

    // Replacing the state notifies only the values that changed; hosts and controls are told
    // about every one so nothing can be left showing a stale value.
    for (auto* parameter : getRangedParameters())
        parameter->sendValueChangedMessageToListeners(parameter->getValue());

    // A user preset is named by its file, as the list shows it, whatever name the file carries
    // inside: a file that calls itself "Kick" must not pass for the factory preset, in the preset
    // bar, in a host's saved state or in what the render tool reports.
    setCurrentPreset(limitPresetName(file.getFileNameWithoutExtension()), -1, path);
    return true;
}

juce::Result PresetStore::savePreset(const juce::String& name)
{
    const auto cleanName = sanitisePresetName(name);
    if (cleanName.isEmpty())
        return juce::Result::fail("Please give the preset a name.");

    // The current preset travels with host projects by name, and a name is looked up among the
    // factory rows (and their former names) first: a user file called "Kick" would come back as
    // factory Kick marked unmodified while holding the user's values. Letter case is ignored
    // because file names are compared that way on Windows.
    if (isFactoryName(cleanName))
        return juce::Result::fail("\"" + cleanName +
                                  "\" is the name of a factory preset. Please give the preset another name.");

    const auto folder = getUserPresetFolder();
    if (folder.createDirectory().failed())
        return juce::Result::fail("Couldn't create " + folder.getFullPathName());

    juce::XmlElement root(presetFileRootTag);
    root.setAttribute("product", productName);
    root.setAttribute("name", cleanName);

    auto state = createStateXml(parameters, stateVersion);
    if (auto* bypass = findChildWithId(*state, ParamIds::masterBypass))
        state->removeChildElement(bypass, true);
    root.addChildElement(state.release());

    const auto file = getUserPresetFile(cleanName);
    const auto failedToSave =
        juce::Result::fail("Couldn't save " + file.getFullPathName() + ". The folder may be read-only.");

    // The cleaned name holds no separator, so this only fails if that guarantee is ever broken.
    if (file.getParentDirectory() != folder)
        return failedToSave;

    if (!root.writeTo(file))
        return failedToSave;

    setCurrentPreset(cleanName, -1, file.getFullPathName());
    if (onPresetLoaded)
        onPresetLoaded();
    return juce::Result::ok();
}

juce::Result PresetStore::deleteUserPreset(const PresetEntry& entry)
{
    const bool deleted = entry.factoryIndex == -1 && isInsideUserPresetFolder(entry.path) &&
                         juce::File(entry.path).deleteFile();
    if (!deleted)
        return juce::Result::fail("Couldn't delete " + entry.path + ". The folder may be read-only.");

    {
        const ScopedLock guard(lock);
        if (isCurrentPreset(entry))
        {
            currentName = {};
            currentPath = {};
            currentFactoryIndex = -1;
        }
    }

    if (onPresetLoaded)
        onPresetLoaded();
    return juce::Result::ok();
}

void PresetStore::stepPreset(int delta)
{
    if (beforePresetChosen)
        beforePresetChosen();
    const auto list = listAllPresets();
    const auto n = static_cast<int>(list.size());
    if (n == 0)
        return;

    int current = -1;
    for (int i = 0; i < n; ++i)
    {
        if (isCurrentPreset(list[static_cast<size_t>(i)]))
        {
            current = i;
            break;
        }
    }

    auto position = current >= 0 ? wrapIndex(current + delta, n) : (delta <= 0 ? n - 1 : 0);
    for (int attempt = 0; attempt < n; ++attempt)
    {
        const auto& entry = list[static_cast<size_t>(position)];
        if (entry.factoryIndex >= 0)
        {
            loadFactoryPreset(entry.factoryIndex);
            break;
        }
        if (loadUserPreset(entry.path))
            break;

        // Unreadable files are skipped without a word; the next one in the direction of travel is tried.
        position = wrapIndex(position + delta, n);
        if (attempt == n - 1)
            return;
    }

    if (onPresetLoaded)
        onPresetLoaded();
}

void PresetStore::setCurrentPreset(const juce::String& name, int factoryIndex, const juce::String& path)
{
    // Parameter values are read outside the lock; only the bookkeeping is guarded.
    auto newBaseline = takeBaseline();

    // The current name goes into every saved host state, which must stay small enough to be read
    // back.
    auto limitedName = limitPresetName(name);

    const ScopedLock guard(lock);
    currentName = std::move(limitedName);
    currentFactoryIndex = factoryIndex;
    currentPath = path;
    baseline = std::move(newBaseline);
}

void PresetStore::restoreCurrentPreset(const juce::String& nameAsStored, bool modified)
{
    // Compared and kept in the form every other name here takes, so that a state saved with a
    // long or damaged name still finds the file listed under it.
    const auto name = limitPresetName(nameAsStored);
    int factoryIndex = -1;
    if (name.isNotEmpty())
    {
        for (size_t i = 0; i < factoryPresets.size() && factoryIndex < 0; ++i)
            if (factoryPresets[i].name == name)
                factoryIndex = static_cast<int>(i);

        // Projects saved before a row was renamed still find it under its former name.
        for (size_t i = 0; i < factoryPresets.size() && factoryIndex < 0; ++i)
            if (factoryPresets[i].formerName.isNotEmpty() && factoryPresets[i].formerName == name)
                factoryIndex = static_cast<int>(i);
    }

    if (factoryIndex >= 0)
    {
        setCurrentPreset(factoryPresets[static_cast<size_t>(factoryIndex)].name, factoryIndex, {});
    }
    else
    {
        juce::String path;
        if (name.isNotEmpty())
        {
            for (const auto& entry : listAllPresets())
            {
                if (entry.factoryIndex == -1 && entry.name == name)
                {
                    path = entry.path;
                    break;
                }
            }
        }
        setCurrentPreset(name, -1, path);
    }

    if (modified)
    {
        const ScopedLock guard(lock);
        baseline.clear();
    }
}

bool PresetStore::isModified() const
{
    const ScopedLock guard(lock);
    if (currentName.isEmpty())
        return false;

    const auto ranged = getRangedParameters();
    if (ranged.size() != baseline.size())
        return true;

    for (size_t i = 0; i < ranged.size(); ++i)
        if (!isMasterBypass(*ranged[i]) && std::abs(ranged[i]->getValue() - baseline[i]) > 1.0e-4f)
            return true;
    return false;
}

bool PresetStore::isCurrentPreset(const PresetEntry& entry) const
{
    const ScopedLock guard(lock);
    if (currentName.isEmpty())
        return false;
    if (entry.factoryIndex >= 0)
        return entry.factoryIndex == currentFactoryIndex;
    return currentFactoryIndex == -1 && entry.path.equalsIgnoreCase(currentPath);
}

juce::String PresetStore::getCurrentName() const
{
    const ScopedLock guard(lock);
    return currentName;
}

int PresetStore::getCurrentFactoryIndex() const
{
    const ScopedLock guard(lock);
    return currentFactoryIndex;
}

juce::String PresetStore::getCurrentCategory() const
{
    const ScopedLock guard(lock);
    if (currentFactoryIndex < 0 || currentFactoryIndex >= static_cast<int>(factoryPresets.size()))
        return {};
    return factoryPresets[static_cast<size_t>(currentFactoryIndex)].category;
}

juce::String PresetStore::getCurrentUserPresetFile() const
{
    const ScopedLock guard(lock);
    if (currentFactoryIndex != -1 || currentPath.isEmpty() || !isInsideUserPresetFolder(currentPath))
        return {};
    return juce::File(currentPath).existsAsFile() ? currentPath : juce::String();
}

juce::String PresetStore::sanitisePresetName(const juce::String& text)
{
    auto name = juce::File::createLegalFileName(withoutControlCharacters(text).trim());

    // A leading dot would hide the file on some systems, and "." or ".." are not names at all.
    name = name.trimCharactersAtStart(". ").trim();

    // Keeps the file name well inside every file system's limit, whatever the script.
    while (name.getNumBytesAsUTF8() > static_cast<size_t>(maxNameBytes))
        name = name.dropLastCharacters(1).trimEnd();

    return name;
}

juce::String PresetStore::limitPresetName(const juce::String& name)
{
    juce::String limited;
    limited.preallocateBytes(static_cast<size_t>(maxNameBytes) + 1);
    bool cut = false;
    int characters = 0;

    for (auto p = name.getCharPointer(); !p.isEmpty();)
    {
        auto c = p.getAndAdvance();
        if (isControlCharacter(c))
            c = ' ';

        if (characters == maxNameCharacters ||
            limited.getNumBytesAsUTF8() + juce::CharPointer_UTF8::getBytesRequiredFor(c) >
                static_cast<size_t>(maxNameBytes))
        {
            cut = true;
            break;
        }

        limited += juce::String::charToString(c);
        ++characters;
    }

    return cut ? limited.trimEnd() : limited;
}

std::recursive_mutex& PresetStore::getLock() const
{
    return lock;
}
