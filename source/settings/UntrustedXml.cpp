#include "settings/UntrustedXml.h"

#include <cstring>

#if !JUCE_WINDOWS
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{
using CharPointer = juce::String::CharPointerType;
using juce::CharPointer_ASCII;

// The framework's container magic, the bytes "VC2!" read as a little-endian 32-bit number.
constexpr juce::uint32 stateContainerMagic = 0x21324356;

bool startsWith(CharPointer p, const char* prefix)
{
    const auto length = static_cast<int>(std::strlen(prefix));
    return juce::CharacterFunctions::compareUpTo(p, CharPointer_ASCII(prefix), length) == 0;
}

bool isSpace(juce::juce_wchar c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The characters the framework's parser takes for a tag or attribute name.
bool isNameCharacter(juce::juce_wchar c)
{
    if (c < 128)
        return juce::CharacterFunctions::isLetterOrDigit(c) || c == '_' || c == '-' || c == ':' || c == '.';
    return c >= 160 && juce::CharacterFunctions::isLetterOrDigit(c);
}

void skipSpace(CharPointer& p)
{
    while (isSpace(*p))
        ++p;
}

bool skipName(CharPointer& p)
{
    if (!isNameCharacter(*p))
        return false;
    while (isNameCharacter(*p))
        ++p;
    return true;
}

// Moves p past the first `terminator` after the `skip` characters of the opening; false if there
// is none.
bool skipPast(CharPointer& p, int skip, const char* terminator)
{
    p += skip;
    const auto index = p.indexOf(CharPointer_ASCII(terminator));
    if (index < 0)
        return false;
    p += index + static_cast<int>(std::strlen(terminator));
    return true;
}

// Inside an element, the parser skips white space, comments and processing instructions together
// when it looks for the next child, and when text follows them it starts the text back where the
// skipping began. Text there begins with the processing instruction, which ends the text at once,
// so the parser would read the same empty text for ever. p is just past a processing instruction
// inside an element: says whether text (rather than markup or the end) follows it.
bool textFollowsSkippedMarkup(CharPointer p)
{
    for (;;)
    {
        while (juce::CharacterFunctions::isWhitespace(*p))
            ++p;
        if (startsWith(p, "<!--"))
        {
            if (!skipPast(p, 4, "-->"))
                return false;
        }
        else if (startsWith(p, "<?"))
        {
            if (!skipPast(p, 2, "?>"))
                return false;
        }
        else
        {
            return *p != '<' && *p != 0;
        }
    }
}

// p is at '&'. Only the five predefined entities and character references are accepted: every
// other entity would need a DTD, and the parser would otherwise skip to the next ';' wherever it is.
// Each accepted form is consumed exactly as the parser consumes it.
bool skipEntity(CharPointer& p)
{
    ++p;
    for (const auto* name : {"amp;", "quot;", "apos;", "lt;", "gt;"})
    {
        const auto length = static_cast<int>(std::strlen(name));
        if (p.compareIgnoreCaseUpTo(CharPointer_ASCII(name), length) == 0)
        {
            p += length;
            return true;
        }
    }

    if (*p != '#')
        return false;
    ++p;

    const bool hex = *p == 'x' || *p == 'X';
    if (hex)
        ++p;

    int digits = 0;
    while (hex ? juce::CharacterFunctions::getHexDigitValue(*p) >= 0 : (*p >= '0' && *p <= '9'))
    {
        ++p;
        ++digits;
    }

    // The parser's own limits: eight hexadecimal or twelve decimal digits.
    if (digits == 0 || digits > (hex ? 8 : 12) || *p != ';')
        return false;
    ++p;
    return true;
}

// Walks the text as the framework's parser would, up to the end of the root element, and says
// whether it is safe to hand to that parser: no declarations (DOCTYPE, ENTITY, CDATA), only
// predefined entities, and never more than maxDepth open elements. Markup the walk cannot vouch
// for is refused rather than guessed at, so it can never count fewer levels than the parser
// would recurse into.
bool isSafeToParse(const juce::String& text, int maxDepth)
{
    auto p = text.getCharPointer();
    int depth = 0;
    bool rootOpened = false;

    while (!p.isEmpty())
    {
        // The parser reads one root element and ignores whatever follows it.
        if (rootOpened && depth == 0)
            return true;

        if (*p == '&')
        {
            if (!skipEntity(p))
                return false;
            continue;
        }

        if (*p != '<')
        {
            ++p;
            continue;
        }

        if (startsWith(p, "<!--"))
        {
            if (!skipPast(p, 4, "-->"))
                return false;
            continue;
        }

        if (startsWith(p, "<?"))
        {
            if (!skipPast(p, 2, "?>"))
                return false;
            if (depth > 0 && textFollowsSkippedMarkup(p))
                return false;
            continue;
        }

        if (p[1] == '!')
            return false;

        if (p[1] == '/')
        {
            p += 2;
            if (!skipName(p))
                return false;
            skipSpace(p);
            if (*p != '>')
                return false;
            ++p;
            if (--depth < 0)
                return false;
            continue;
        }

        ++p;
        if (!skipName(p))
            return false;
        rootOpened = true;

        for (;;)
        {
            skipSpace(p);

            if (*p == '/' && p[1] == '>')
            {
                p += 2;
                break;
            }

            if (*p == '>')
            {
                ++p;
                if (++depth > maxDepth)
                    return false;
                break;
            }

            if (!skipName(p))
                return false;
            skipSpace(p);
            if (*p != '=')
                return false;
            ++p;
            skipSpace(p);

            const auto quote = *p;
            if (quote != '"' && quote != '\'')
                return false;
            ++p;

            while (*p != quote)
            {
                if (*p == 0 || *p == '<')
                    return false;
                if (*p == '&')
                {
                    if (!skipEntity(p))
                        return false;
                }
                else
                {
                    ++p;
                }
            }
            ++p;
        }
    }

    return rootOpened && depth == 0;
}

// Text from raw bytes as the framework reads files: a byte-order mark selects UTF-16, text that is
// not valid UTF-8 is read as Windows-1252.
juce::String textFromBytes(const void* data, size_t size)
{
    // The framework's reader looks at the byte after a text that is nothing but a UTF-8
    // byte-order mark, which is past the end of the data.
    if (size == 3 && juce::CharPointer_UTF8::isByteOrderMark(data))
        return {};
    return juce::String::createStringFromData(data, static_cast<int>(size));
}
} // namespace

std::unique_ptr<juce::XmlElement> parseUntrustedXml(const juce::String& untrustedText)
{
    if (untrustedText.getNumBytesAsUTF8() > static_cast<size_t>(maxUntrustedXmlBytes))
        return nullptr;

    // A string may hold malformed UTF-8: the framework's UTF-8 check (String::createStringFromData,
    // String::fromUTF8) judges a multi-byte sequence by its value alone and passes some malformed
    // ones, such as a lead byte followed by further lead bytes (E4 E4 E4), unchanged. On such text
    // the framework's character steps skip as many bytes as the lead byte announces while its
    // searches stop at the first byte that does not continue the sequence, so the check below and
    // the parser, which use both, would skip markup and step past the end of the text. Decoding
    // every character the way the searches do and encoding it again leaves well-formed UTF-8.
    const juce::String text(untrustedText.toUTF32());
    if (!isSafeToParse(text, maxUntrustedXmlDepth))
        return nullptr;

    // An XmlDocument on a string has no input source, so even a DOCTYPE the check above missed
    // could not make it open a file.
    return juce::parseXML(text);
}

std::optional<juce::MemoryBlock> readUntrustedFile(const juce::File& file, juce::int64 maxBytes)
{
    if (maxBytes < 0 || file == juce::File())
        return std::nullopt;

#if JUCE_WINDOWS
    // Ordinary folders hold no FIFOs here: a file that exists and is not a folder is read, with the
    // same limit on its size.
    if (!file.existsAsFile() || file.getSize() > maxBytes)
        return std::nullopt;

    juce::FileInputStream in(file);
    if (in.failedToOpen())
        return std::nullopt;

    juce::MemoryBlock bytes;
    in.readIntoMemoryBlock(bytes, static_cast<juce::pointer_sized_int>(maxBytes) + 1);
    if (static_cast<juce::int64>(bytes.getSize()) > maxBytes || in.getStatus().failed())
        return std::nullopt;
    return bytes;
#else
    // Opened without waiting (opening a FIFO for reading would wait for a writer), then judged by
    // what was opened rather than by the path, which could have been replaced in between.
    const auto fd = ::open(file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    const juce::ScopeGuard closeFile{[fd] { ::close(fd); }};

    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maxBytes)
        return std::nullopt;

    juce::MemoryBlock bytes(static_cast<size_t>(info.st_size) + 1);
    size_t got = 0;
    while (got < bytes.getSize())
    {
        const auto n = ::read(fd, static_cast<char*>(bytes.getData()) + got, bytes.getSize() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);

        // Grown since it was measured: read on to see whether it is still within the limit.
        if (got == bytes.getSize() && static_cast<juce::int64>(got) <= maxBytes)
            bytes.ensureSize(
                static_cast<size_t>(std::min<juce::int64>(maxBytes + 1, static_cast<juce::int64>(got) * 2)));
    }

    if (static_cast<juce::int64>(got) > maxBytes)
        return std::nullopt;
    bytes.setSize(got);
    return bytes;
#endif
}

std::unique_ptr<juce::XmlElement> readUntrustedXmlFile(const juce::File& file)
{
    const auto bytes = readUntrustedFile(file, maxUntrustedXmlBytes);
    if (!bytes.has_value())
        return nullptr;

    return parseUntrustedXml(textFromBytes(bytes->getData(), bytes->getSize()));
}

std::unique_ptr<juce::XmlElement> parseUntrustedStateContainer(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt(data) != stateContainerMagic)
        return nullptr;

    const auto count = static_cast<int>(juce::ByteOrder::littleEndianInt(juce::addBytesToPointer(data, 4)));
    if (count <= 0)
        return nullptr;

    const auto length = std::min(sizeInBytes - 8, count);
    if (length > maxUntrustedXmlBytes)
        return nullptr;

    return parseUntrustedXml(textFromBytes(juce::addBytesToPointer(data, 8), static_cast<size_t>(length)));
}
