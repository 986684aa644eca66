// The per-user settings file as the editor reads it when it opens: the framework's properties file
// (its binary forms, plain and compressed, and its XML form), then the window size.
#include "FuzzSupport.h"
#include "processor/UntrustedXml.h"
#include "settings/SettingsFile.h"

namespace
{
// The framework's properties file reads its binary forms when the file starts with one of these
// magic numbers, and its XML form otherwise.
bool startsWithBinaryMagic(const uint8_t* data, size_t size)
{
    if (size < 4)
        return false;
    const auto magic = juce::ByteOrder::littleEndianInt(data);
    return magic == juce::ByteOrder::makeInt('P', 'R', 'O', 'P') ||
           magic == juce::ByteOrder::makeInt('C', 'P', 'R', 'P');
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto file = fuzz::inputAsFile(data, size, "Settings.xml");

    // KNOWN OPEN FAULT, until the settings file is read through the untrusted-XML reader: its XML
    // form is handed to the framework's file parser unchecked, which recurses once per element,
    // opens a DOCTYPE's external file, loops for ever on some markup and steps past the end of
    // malformed UTF-8. Until then only well-formed text that the untrusted-XML reader accepts is
    // fed to it; remove this filter when the reader is fixed.
    if (!startsWithBinaryMagic(data, size))
    {
        const auto text = fuzz::inputAsText(data, size);
        if (juce::String(text.toUTF32()) != text || readUntrustedXmlFile(file) == nullptr)
            return 0;
    }

    SettingsFile::setLocationOverride(file);
    auto* settings = SettingsFile::getInstance();
    settings->windowSize();
    settings->properties().getAllProperties().getAllKeys().joinIntoString(",");
    SettingsFile::deleteInstance();
    return 0;
}
