#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// Reading XML that comes from outside: preset files and the state a host hands back. Such text is
// parsed from memory only, so nothing it names (a DOCTYPE's external file, a device, a network
// share) is ever opened, and it is refused before parsing when it is larger or more deeply nested
// than any state or preset this plug-in writes. The framework's parser recurses once per element,
// so a deeply nested document would otherwise overflow the calling thread's stack.

// A preset or saved state is a few kilobytes; anything beyond this is refused unread.
inline constexpr int maxUntrustedXmlBytes = 1 << 20;

// A preset file nests three levels (preset, state, PARAM) and a host state two.
inline constexpr int maxUntrustedXmlDepth = 16;

// Parses text from memory. Returns nullptr when the text is too large, nests too deeply, carries a
// DOCTYPE or any other declaration, refers to an entity other than the five predefined ones or a
// character reference, or is not well-formed enough for the check to vouch for it.
std::unique_ptr<juce::XmlElement> parseUntrustedXml(const juce::String& text);

// The whole content of a file that comes from outside, or nothing when it is not a regular file or
// holds more than maxBytes. A FIFO, a device or a socket is never read: opening or reading one can
// wait for ever or never end. The size is taken from the opened file itself, and no more than
// maxBytes + 1 bytes are ever read, so a file that grows meanwhile is refused too.
std::optional<juce::MemoryBlock> readUntrustedFile(const juce::File& file, juce::int64 maxBytes);

// Reads a regular file of at most maxUntrustedXmlBytes (as above) as text (UTF-8, or UTF-16 with a
// byte-order mark) and parses it as above. A larger file is refused from its size, without being read.
std::unique_ptr<juce::XmlElement> readUntrustedXmlFile(const juce::File& file);

// Decodes the framework's binary state container (magic "VC2!", a 32-bit little-endian byte count,
// the text) and parses its text as above. Accepts exactly the blocks the framework's own reader
// accepts: longer than 8 bytes, the magic, a positive count; the text is the lesser of the count
// and the bytes present.
std::unique_ptr<juce::XmlElement> parseUntrustedStateContainer(const void* data, int sizeInBytes);
