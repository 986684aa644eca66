#include "settings/SettingsFile.h"

#include "settings/UntrustedXml.h"

namespace
{
// The framework's XML properties format.
const juce::String fileTag{"PROPERTIES"};
const juce::String valueTag{"VALUE"};
const juce::String nameAttribute{"name"};
const juce::String valueAttribute{"val"};
} // namespace

juce::PropertiesFile::Options SettingsFile::options()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "Settings";
    o.filenameSuffix = ".xml";
    o.folderName = "Olvenmark DSP";
    o.osxLibrarySubFolder = "Application Support";
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = false;
    o.doNotSave = false;
    o.millisecondsBeforeSaving = 3000;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.processLock = nullptr;
    return o;
}

SettingsFile::SettingsFile(const juce::File& fileToUse) : file(fileToUse)
{
    load();
}

SettingsFile::~SettingsFile()
{
    stopTimer();
    saveIfNeeded();
}

void SettingsFile::load()
{
    // A missing, unreadable or damaged file reads as an empty one; it is never rewritten by reading.
    const auto xml = readUntrustedXmlFile(file);
    if (xml == nullptr || !xml->hasTagName(fileTag))
        return;

    const juce::ScopedLock lock(values.getLock());
    for (auto* e : xml->getChildWithTagNameIterator(valueTag))
    {
        const auto name = e->getStringAttribute(nameAttribute);
        if (name.isEmpty())
            continue;

        // As the framework reads it: a value stored as an element is its text.
        const auto* element = e->getFirstChildElement();
        values.getAllProperties().set(
            name, element != nullptr && !element->isTextElement()
                      ? element->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader())
                      : e->getStringAttribute(valueAttribute));
    }
}

bool SettingsFile::save()
{
    const juce::ScopedLock lock(values.getLock());
    stopTimer();

    if (file == juce::File() || file.isDirectory() || !file.getParentDirectory().createDirectory())
        return false;

    juce::XmlElement doc(fileTag);
    const auto& all = values.getAllProperties();
    for (int i = 0; i < all.size(); ++i)
    {
        auto* e = doc.createNewChildElement(valueTag);
        e->setAttribute(nameAttribute, all.getAllKeys()[i]);
        e->setAttribute(valueAttribute, all.getAllValues()[i]);
    }

    // Written to a temporary file and moved into place, so another host reading it never sees half
    // a file, and whatever was at the path before (a damaged file, a FIFO) is replaced.
    if (!doc.writeTo(file, {}))
        return false;

    needsWriting = false;
    return true;
}

bool SettingsFile::saveIfNeeded()
{
    const juce::ScopedLock lock(values.getLock());
    return !needsWriting || save();
}

void SettingsFile::valuesChanged()
{
    needsWriting = true;
    startTimer(options().millisecondsBeforeSaving);
}

void SettingsFile::timerCallback()
{
    saveIfNeeded();
}

int SettingsFile::windowSize() const
{
    return values.getIntValue(windowSizeKey, 0);
}

void SettingsFile::setWindowSize(int percent)
{
    values.setValue(windowSizeKey, percent);
    // A failed save (folder not writable) is silent: the window keeps the size until it closes.
    saveIfNeeded();
}
