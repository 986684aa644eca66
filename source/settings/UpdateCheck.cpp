#include "settings/UpdateCheck.h"

#include "settings/UntrustedXml.h"

#include <algorithm>
#include <vector>

namespace
{
// A dotted version's part i as decimal digits without leading zeros: the digits the part starts
// with ("" for none, which counts as 0), or "" for a part beyond the end. Kept as text so that a
// part of any length compares exactly instead of overflowing an integer.
juce::String versionPart(const juce::StringArray& parts, int i)
{
    if (i >= parts.size())
        return {};

    const auto& part = parts[i];
    int digits = 0;

    while (digits < part.length() && juce::CharacterFunctions::isDigit(part[digits]))
        ++digits;

    return part.substring(0, digits).trimCharactersAtStart("0");
}

// -1, 0 or 1 as the whole numbers written by two digit strings without leading zeros compare.
int compareDigitStrings(const juce::String& a, const juce::String& b)
{
    if (a.length() != b.length())
        return a.length() < b.length() ? -1 : 1;

    const auto order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// The cache's first line: a decimal count of milliseconds, digits only, white space around it
// allowed (a file that went through an editor may end its lines with CR LF). Anything else, and any
// number too long to fit, reads as 0 (never checked).
juce::int64 parseTimestamp(const char* text, size_t length)
{
    constexpr size_t maxDigits = 18; // below 2^63 whatever the digits
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };

    while (length > 0 && isSpace(text[length - 1]))
        --length;

    while (length > 0 && isSpace(*text))
    {
        ++text;
        --length;
    }

    if (length == 0 || length > maxDigits)
        return 0;

    juce::int64 value = 0;

    for (size_t i = 0; i < length; ++i)
    {
        if (text[i] < '0' || text[i] > '9')
            return 0;

        value = value * 10 + (text[i] - '0');
    }

    return value;
}
} // namespace

UpdateCheck::UpdateCheck(juce::String product, juce::String version, juce::String versionsAddress,
                         juce::String downloadPageAddress, juce::File cache)
    : juce::Thread("Olvenmark update check"), productName(std::move(product)),
      currentVersion(std::move(version)), versionsUrl(std::move(versionsAddress)),
      downloadPageUrl(std::move(downloadPageAddress)), cacheFile(std::move(cache))
{
}

UpdateCheck::~UpdateCheck()
{
    stop();
}

void UpdateCheck::stop()
{
    signalThreadShouldExit();

    {
        const juce::ScopedLock lock(streamLock);

        if (activeStream != nullptr)
            activeStream->cancel();
    }

    stopThread(stopTimeoutMs);
}

void UpdateCheck::startOnce()
{
    if (started.exchange(true))
        return;

    const auto cached = readCache(juce::Time::currentTimeMillis());

    if (cached.fresh)
    {
        updateAvailable = isNewerVersion(findLatestVersion(cached.text), currentVersion);
        return;
    }

    startThread(juce::Thread::Priority::background);
}

void UpdateCheck::run()
{
    const auto now = juce::Time::currentTimeMillis();
    auto [fresh, text] = readCache(now);

    if (!fresh)
    {
        const auto fetched = fetch();

        // Quitting while the site was being asked: leave the cache as it was, so that the next
        // start asks again.
        if (threadShouldExit())
            return;

        if (fetched.isNotEmpty())
            text = fetched;

        // Also after a failed fetch, so that an offline machine is not asked again for 24 hours;
        // the old text then still decides.
        writeCache(now, text);
    }

    updateAvailable = isNewerVersion(findLatestVersion(text), currentVersion);
}

UpdateCheck::CachedCheck UpdateCheck::readCache(juce::int64 nowMs) const
{
    // Read on the message thread when an editor opens: only a regular file is opened (a FIFO would
    // wait for ever), and only one no larger than anything writeCache makes.
    const auto bytes = readUntrustedFile(cacheFile, maxCacheFileBytes);

    if (!bytes.has_value())
        return {};

    const auto* data = static_cast<const char*>(bytes->getData());
    const auto size = bytes->getSize();
    const auto* lineEnd = std::find(data, data + size, '\n');
    const auto firstLineLength = static_cast<size_t>(lineEnd - data);

    CachedCheck result;
    const auto checkedAt = parseTimestamp(data, firstLineLength);
    // A time in the future (a clock set back, a damaged file) is not trusted: otherwise one wrong
    // stamp could silence the check for years.
    result.fresh = checkedAt > 0 && checkedAt <= nowMs && nowMs - checkedAt < cacheLifetimeMs;

    if (firstLineLength < size)
        result.text = decodeUntrustedText(lineEnd + 1, size - firstLineLength - 1, maxVersionsTextLength);

    return result;
}

bool UpdateCheck::writeCache(juce::int64 nowMs, const juce::String& text) const
{
    // Another process (a second host) may be making the same folders at this moment; what counts is
    // that they exist afterwards. The framework gives up on the whole path when it loses the race for
    // any one level (that level's mkdir reports it exists), so try again: each try gets further.
    const auto folder = cacheFile.getParentDirectory();

    for (int attempt = 0; attempt < 8 && !folder.isDirectory(); ++attempt)
        folder.createDirectory();

    if (!folder.isDirectory())
        return false;

    // juce::String writes integers with its own digits, the same in every locale.
    const auto content = juce::String(nowMs) + "\n" + text;
    juce::TemporaryFile temporary(cacheFile, juce::TemporaryFile::useHiddenFile);

    {
        juce::FileOutputStream out(temporary.getFile());

        if (out.failedToOpen() || !out.write(content.toRawUTF8(), content.getNumBytesAsUTF8()))
            return false;

        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}

juce::String UpdateCheck::fetch()
{
    // Redirects are followed here rather than by the framework's stream, which would follow them to
    // any scheme its network library speaks (ftp:// among them). Only web addresses are followed,
    // and never from https down to http.
    auto url = juce::URL(versionsUrl);

    for (int redirects = 0;; ++redirects)
    {
        auto answer = request(url);

        if (answer.redirectTo.isEmpty())
            return answer.text;

        if (redirects == redirectsToFollow || threadShouldExit())
            return {};

        const auto next = resolveRedirect(url.toString(false), answer.redirectTo);

        if (next.isEmpty())
            return {};

        url = juce::URL(next);
    }
}

UpdateCheck::Answer UpdateCheck::request(const juce::URL& url)
{
    // A GET with the parameters in the address, as URL::createInputStream would make it, but held
    // here so that stop() can cancel it while it waits.
    juce::WebInputStream stream(url, false);
    stream.withConnectionTimeout(connectionTimeoutMs).withNumRedirectsToFollow(0);

    {
        const juce::ScopedLock lock(streamLock);

        if (threadShouldExit())
            return {};

        activeStream = &stream;
    }

    const juce::ScopeGuard forgetStream{[this]
                                        {
                                            const juce::ScopedLock lock(streamLock);
                                            activeStream = nullptr;
                                        }};

    if (!stream.connect(nullptr))
        return {};

    const auto status = stream.getStatusCode();

    if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308)
        return {{}, stream.getResponseHeaders().getValue("Location", {}).trim()};

    if (status != 200)
        return {};

    juce::MemoryBlock body;
    char buffer[4096];

    while (static_cast<int>(body.getSize()) < maxResponseBytes && !threadShouldExit())
    {
        const auto wanted =
            std::min(static_cast<int>(sizeof(buffer)), maxResponseBytes - static_cast<int>(body.getSize()));
        const auto got = stream.read(buffer, wanted);

        if (got <= 0)
            break;

        body.append(buffer, static_cast<size_t>(got));
    }

    // A body cut short (time-out, cancel) is not an answer.
    if (threadShouldExit() || stream.isError())
        return {};

    const auto text = decodeUntrustedText(body.getData(), body.getSize(), maxVersionsTextLength);
    return {findLatestVersion(text).isNotEmpty() ? text : juce::String(), {}};
}

juce::String UpdateCheck::resolveRedirect(const juce::String& from, const juce::String& location)
{
    const auto schemeOf = [](const juce::String& address)
    {
        // A scheme is letters, digits, "+", "-" and "." before the first ":", starting with a letter.
        const auto colon = address.indexOfChar(':');
        const auto scheme = address.substring(0, juce::jmax(0, colon));
        const bool valid =
            colon > 0 && juce::CharacterFunctions::isLetter(scheme[0]) &&
            scheme.containsOnly("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.");
        return valid ? scheme.toLowerCase() : juce::String();
    };

    if (location.isEmpty() || location.containsAnyOf(" \t\r\n"))
        return {};

    const auto fromScheme = schemeOf(from);
    auto target = location;

    if (location.startsWith("//"))
    {
        target = fromScheme + ":" + location;
    }
    else if (schemeOf(location).isEmpty())
    {
        // A path on the same site: from the site's root, or beside the address redirected from.
        const auto afterScheme = from.indexOf("://") + 3;
        const auto pathStart = from.indexOfChar(afterScheme, '/');
        const auto site = pathStart < 0 ? from : from.substring(0, pathStart);
        const auto path = pathStart < 0 ? juce::String("/") : from.substring(pathStart);

        if (location.startsWithChar('/'))
            target = site + location;
        else
            target = site + path.upToLastOccurrenceOf("/", true, false) + location;
    }

    const auto toScheme = schemeOf(target);

    if (toScheme == "https" || (toScheme == "http" && fromScheme == "http"))
        return target;

    return {};
}

juce::String UpdateCheck::findLatestVersion(const juce::String& text) const
{
    const auto prefix = productName + " ";

    for (const auto& rawLine : juce::StringArray::fromLines(text))
    {
        const auto line = rawLine.trim();

        if (!line.startsWith(prefix))
            continue;

        const auto version = line.substring(prefix.length()).trim();

        if (version.containsOnly("0123456789.") && version.containsAnyOf("0123456789"))
            return version;
    }

    return {};
}

bool UpdateCheck::isNewerVersion(const juce::String& a, const juce::String& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;

    const auto partsA = juce::StringArray::fromTokens(a, ".", "");
    const auto partsB = juce::StringArray::fromTokens(b, ".", "");

    for (int i = 0; i < std::max(partsA.size(), partsB.size()); ++i)
        if (const auto order = compareDigitStrings(versionPart(partsA, i), versionPart(partsB, i));
            order != 0)
            return order > 0;

    return false;
}

juce::String UpdateCheck::decodeUntrustedText(const void* data, size_t size, int maxChars)
{
    // juce::String::fromUTF8 expects valid UTF-8 (it asserts, and a sequence cut off at the end
    // would be read past its end), which an answer from the network need not be.
    const auto* bytes = static_cast<const juce::uint8*>(data);
    std::vector<juce::juce_wchar> chars;
    chars.reserve(std::min(size, static_cast<size_t>(std::max(0, maxChars))) + 1);
    size_t i = 0;

    while (i < size && static_cast<int>(chars.size()) < maxChars)
    {
        const auto lead = bytes[i];
        juce::juce_wchar c = 0xfffd;
        size_t length = 1;

        if (lead < 0x80)
        {
            c = lead != 0 ? lead : 0xfffd;
        }
        else
        {
            const size_t extra = (lead >= 0xc2 && lead <= 0xdf)   ? 1
                                 : (lead >= 0xe0 && lead <= 0xef) ? 2
                                 : (lead >= 0xf0 && lead <= 0xf4) ? 3
                                                                  : 0;

            if (extra > 0 && i + extra < size)
            {
                auto value = static_cast<juce::juce_wchar>(lead & (0x3f >> extra));
                bool wellFormed = true;

                for (size_t k = 1; k <= extra && wellFormed; ++k)
                {
                    wellFormed = (bytes[i + k] & 0xc0) == 0x80;
                    value = (value << 6) | (bytes[i + k] & 0x3f);
                }

                const juce::juce_wchar smallest = extra == 1 ? 0x80 : (extra == 2 ? 0x800 : 0x10000);

                if (wellFormed && value >= smallest && value <= 0x10ffff &&
                    (value < 0xd800 || value > 0xdfff))
                {
                    c = value;
                    length = extra + 1;
                }
            }
        }

        chars.push_back(c);
        i += length;
    }

    chars.push_back(0);
    return juce::String(juce::CharPointer_UTF32(chars.data()));
}
