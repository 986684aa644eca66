// The update check's answer from the maker's site and its cache file: decoded as untrusted text,
// searched for this product's version and compared with the running one.
#include "FuzzSupport.h"
#include "settings/UpdateCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const auto cache = fuzz::inputAsFile(nullptr, 0, "update-check.txt");
    static UpdateCheck check("Olvenmark Channel Strip", "1.2.0",
                             "https://olvenmark.example/downloads/versions.txt",
                             "https://olvenmark.example/download/channel-strip/", cache);

    const auto text = UpdateCheck::decodeUntrustedText(data, size, UpdateCheck::maxVersionsTextLength);
    fuzz::expect(text.length() <= UpdateCheck::maxVersionsTextLength,
                 "the decoded answer is longer than the limit");
    const auto latest = check.findLatestVersion(text);
    const auto newer = UpdateCheck::isNewerVersion(latest, "1.2.0");
    const auto older = UpdateCheck::isNewerVersion("1.2.0", latest);
    fuzz::expect(!(newer && older), "a version is both newer and older than another");

    // The same bytes as the cache file (its first line the time of the check).
    if (!cache.replaceWithData(data, size))
        fuzz::fail("cannot write the cache file");
    const auto cached = check.readCache(juce::Time::currentTimeMillis());
    fuzz::expect(cached.text.length() <= UpdateCheck::maxVersionsTextLength,
                 "the cached text is longer than the limit");
    return 0;
}
