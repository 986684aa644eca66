#include "presets/store/PresetFile.h"

#include "settings/UntrustedXml.h"

std::optional<PresetFileContents> readPresetFile(const juce::File& file, const juce::String& productName)
{
    // A preset file may come from anywhere: it is read with a size cap and parsed from memory, so
    // nothing it names is ever opened and nothing in it can exhaust the stack.
    auto root = readUntrustedXmlFile(file);
    if (root == nullptr || !root->getTagName().equalsIgnoreCase(presetFileRootTag))
        return std::nullopt;

    const juce::XmlElement* stateElement = nullptr;
    for (auto* child : root->getChildIterator())
    {
        if (child->getTagName().equalsIgnoreCase("Parameters"))
        {
            stateElement = child;
            break;
        }
    }

    if (stateElement == nullptr || root->getStringAttribute("product") != productName)
        return std::nullopt;

    PresetFileContents contents;
    contents.state = *stateElement;
    contents.name =
        root->hasAttribute("name") ? root->getStringAttribute("name") : file.getFileNameWithoutExtension();
    return contents;
}
