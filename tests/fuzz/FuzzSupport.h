#pragma once

#include "processor/parameters/ParameterTable.h"
#include "processor/parameters/StateMigration.h"
#include "settings/UntrustedXml.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

// Shared by the fuzz targets: a failed expectation is a crash, so that libFuzzer keeps the input.
namespace fuzz
{
[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "fuzz expectation failed: %s\n", what);
    std::abort();
}

inline void expect(bool condition, const char* what)
{
    if (!condition)
        fail(what);
}

// The input as text, for the parsers that take a string: decoded as the framework decodes files
// (UTF-16 after a byte-order mark, else UTF-8 or Windows-1252), from an aligned copy that ends in a
// zero byte. Readers that decode bytes themselves get the bytes as they are.
inline juce::String inputAsText(const uint8_t* data, size_t size)
{
    juce::MemoryBlock copy(data, size);
    copy.append("", 1);
    return juce::String::createStringFromData(copy.getData(), static_cast<int>(size));
}

// Whether block holds exactly size bytes equal to data's (MemoryBlock::matches passes an empty
// block's null pointer to memcmp).
inline bool holdsBytes(const juce::MemoryBlock& block, const uint8_t* data, size_t size)
{
    return block.getSize() == size && (size == 0 || std::memcmp(block.getData(), data, size) == 0);
}

// The input as a file, for readers that take one: the same path in this process every time (in the
// temporary folder, which scripts/fuzz.sh makes for the run and removes), overwritten for each input.
inline juce::File inputAsFile(const uint8_t* data, size_t size, const juce::String& fileName)
{
    static const auto folder = []
    {
        auto f = juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getNonexistentChildFile("olvenmark-fuzz", {}, false);
        f.createDirectory();
        return f;
    }();
    const auto file = folder.getChildFile(fileName);
    // replaceWithData deletes the file for no data; an empty input is an empty file.
    const bool written =
        size > 0 ? file.replaceWithData(data, size) : file.deleteFile() && file.create().wasOk();
    if (!written)
        fail("cannot write the input file");
    return file;
}

// What the framework's parameter state receives from a saved state or a preset after the repair:
// every parameter has an entry, and every stored value is finite and normalises into 0 ... 1.
inline void repairAndCheckState(juce::XmlElement& state)
{
    std::vector<StoredParameterDefault> defaults;
    for (const auto& entry : parameterTable())
        defaults.push_back({entry.id, entry.defaultValue, entry.range.start, entry.range.end});

    if (!repairStateXml(state, currentStateVersion, migrateState, defaults))
        return;

    // What the parameter state is replaced with.
    const auto kept = keptStateXml(state, defaults, currentStateVersion);
    const auto tree = juce::ValueTree::fromXml(*kept);
    expect(tree.isValid(), "a repaired state makes no parameter tree");
    expect(kept->getNumChildElements() >= static_cast<int>(defaults.size()), "a parameter is not kept");

    // Every state saved after it must read back, however the state it came from was made.
    const auto saved = kept->toString();
    expect(saved.getNumBytesAsUTF8() <= static_cast<size_t>(maxUntrustedXmlBytes),
           "the state kept is too large to read back when saved");
    expect(parseUntrustedXml(saved) != nullptr, "the state kept does not read back when saved");

    for (const auto& entry : parameterTable())
    {
        const auto stored = storedParameterValue(*kept, entry.id);
        expect(stored.has_value(), "a parameter has no entry after the repair");
        expect(std::isfinite(*stored), "a parameter keeps a value that is not finite after the repair");
        const auto normalised = entry.range.convertTo0to1(static_cast<float>(*stored));
        expect(normalised >= 0.0f && normalised <= 1.0f, "a stored value normalises outside 0 ... 1");
    }
}
} // namespace fuzz
