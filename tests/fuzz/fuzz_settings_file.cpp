// The per-user settings file as the editor reads it when it opens: a regular file of bounded size,
// through the untrusted-XML reader, its values as the framework's properties format stores them,
// then the window size.
#include "FuzzSupport.h"
#include "settings/SettingsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto file = fuzz::inputAsFile(data, size, "Settings.xml");

    {
        SettingsFile settings(file);
        settings.windowSize();
        const auto& all = settings.properties().getAllProperties();
        for (int i = 0; i < all.size(); ++i)
            fuzz::expect(all.getAllKeys()[i].isNotEmpty(), "a setting without a name is kept");
    }

    // Reading never writes: a damaged file is left as it is until the user picks a size.
    juce::MemoryBlock after;
    fuzz::expect(file.loadFileAsData(after) && fuzz::holdsBytes(after, data, size),
                 "reading the settings changed the file");
    return 0;
}
