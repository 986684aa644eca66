#include "settings/UntrustedXml.h"
#include "common/JuceTestEnvironment.h"

#include <cstring>
#include <gtest/gtest.h>

namespace
{
juce::String repeated(const juce::String& piece, int times)
{
    return juce::String::repeatedString(piece, times);
}

// Elements nested `depth` deep inside a state root: the root counts as the first level.
juce::String nestedState(int depth)
{
    return "<Parameters>" + repeated("<a>", depth - 1) + repeated("</a>", depth - 1) + "</Parameters>";
}
} // namespace

// Everything this plug-in or the framework's writer produces, and the harmless markup a person
// editing a file by hand might add, still parses.
TEST(UntrustedXml, OrdinaryDocumentsParse)
{
    const juce::String accepted[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<OlvenmarkPreset product=\"Olvenmark Channel "
        "Strip\"\r\n                 name=\"Rock &amp; Roll &lt;3 &quot;x&quot; &apos;y&apos; &#233;&#xE9;\">"
        "\r\n  <Parameters stateVersion=\"8\">\r\n    <PARAM id=\"lowGain\" value=\"5\"/>\r\n  "
        "</Parameters>\r\n"
        "</OlvenmarkPreset>\r\n",
        "<Parameters stateVersion='8'><!-- a <note> with /> inside --><?tool keep?>"
        "<PARAM id = 'lowGain' value = '5' /></Parameters>",
        "<Parameters/>",
        "<Parameters></Parameters >trailing text after the root is never read: <!DOCTYPE &nope;",
        "<Parameters>text &gt; with entities &AMP; in it</Parameters>",
        nestedState(maxUntrustedXmlDepth),
    };

    for (const auto& text : accepted)
        EXPECT_NE(parseUntrustedXml(text), nullptr) << text.substring(0, 200);

    auto xml = parseUntrustedXml(accepted[0]);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getStringAttribute("name"),
              juce::CharPointer_UTF8("Rock & Roll <3 \"x\" 'y' \xc3\xa9\xc3\xa9"));
}

// Declarations, entities that would need one, and markup the check cannot vouch for are refused
// whatever the framework's parser would have made of them.
TEST(UntrustedXml, DeclarationsUnknownEntitiesAndDoubtfulMarkupAreRefused)
{
    const juce::String refused[] = {
        "<!DOCTYPE Parameters SYSTEM \"/etc/passwd\"><Parameters name=\"&x;\"/>",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE Parameters [<!ENTITY x \"inline\">]><Parameters name=\"&x;\"/>",
        "<Parameters><!ENTITY x \"y\"></Parameters>",
        "<Parameters><![CDATA[text]]></Parameters>",
        "<Parameters name=\"&unknown;\"/>",
        "<Parameters>&unknown;</Parameters>",
        "<Parameters name=\"&#;\"/>",
        "<Parameters name=\"&#x;\"/>",
        "<Parameters name=\"&#x123456789;\"/>",
        "<Parameters name=\"&#1234567890123;\"/>",
        "<Parameters name=\"&amp\"/>",
        "<Parameters name=\"a < b\"/>",
        "<Parameters name=unquoted/>",
        "< Parameters/>",
        "<Parameters <!-- comment --> />",
        "<Parameters><!-- never closed </Parameters>",
        "<Parameters><?never closed </Parameters>",
        "</Parameters><Parameters/>",
        "<Parameters>",
        nestedState(maxUntrustedXmlDepth + 1),
        "",
        "not xml at all",
    };

    for (const auto& text : refused)
        EXPECT_EQ(parseUntrustedXml(text), nullptr) << text.substring(0, 200);
}

// Nesting that the parser would recurse into 100,000 times, written in every way that could hide
// a level from a careless count: each must be refused (or parsed shallowly) without exhausting
// the stack, which would end this test run.
TEST(UntrustedXml, DeepNestingIsRefusedHoweverItIsWritten)
{
    const juce::String disguises[] = {
        "<a>",
        "<a x=\"/>\">",        // a self-closing mark inside an attribute value
        "<a x='&quot;/>'>",    // the same behind an entity of the other quote
        "<a <!-- /> -->>",     // inside a comment inside the tag
        "<a <?pi /> ?>>",      // inside a processing instruction inside the tag
        "<a\n>",               // a line break before the bracket
        "<a x=\"&#x\"/>\">",   // a broken character reference next to the quote
        "<a x=\"&e\"/>;\">",   // an unknown entity whose name runs past the quote
        "<a><!-- </a> -->",    // a closing tag inside a comment
        "<a><?x </a> ?>",      // a closing tag inside a processing instruction
        "<a>&lt;/a&gt;",       // a closing tag written with entities
        "<a><![CDATA[</a>]]>", // a closing tag inside CDATA
    };

    for (const auto& piece : disguises)
    {
        // Closed at the end, so that only the nesting can be the reason for refusing it.
        const auto text = "<Parameters>" + repeated(piece, 100000) + "</Parameters>";
        EXPECT_EQ(parseUntrustedXml(text), nullptr) << piece;
    }
}

TEST(UntrustedXml, SizeIsCappedBeforeAnythingIsParsed)
{
    const juce::String root = "<Parameters name=\"\"/>";
    const auto padding = maxUntrustedXmlBytes - root.length();
    const auto atLimit = "<Parameters name=\"" + repeated("x", padding) + "\"/>";
    ASSERT_EQ(atLimit.getNumBytesAsUTF8(), static_cast<size_t>(maxUntrustedXmlBytes));
    EXPECT_NE(parseUntrustedXml(atLimit), nullptr);
    EXPECT_EQ(parseUntrustedXml(atLimit + " "), nullptr);
}

// The container's own rules are those of the framework's reader; only the size and the content
// of its text are checked on top.
TEST(UntrustedXml, StateContainerFollowsTheFrameworksRules)
{
    auto container = [](const juce::String& text, juce::uint32 count, int extraBytes = 0)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out(block, false);
        out.writeInt(0x21324356);
        out.writeInt(static_cast<int>(count));
        out.write(text.toRawUTF8(), text.getNumBytesAsUTF8());
        for (int i = 0; i < extraBytes; ++i)
            out.writeByte(0);
        out.flush();
        return block;
    };

    const juce::String state = "<Parameters stateVersion=\"8\"/>";
    const auto length = static_cast<juce::uint32>(state.getNumBytesAsUTF8());

    auto parse = [](const juce::MemoryBlock& block)
    { return parseUntrustedStateContainer(block.getData(), static_cast<int>(block.getSize())); };

    EXPECT_NE(parse(container(state, length, 1)), nullptr);
    EXPECT_NE(parse(container(state, 0x7fffffff)), nullptr) << "a count beyond the data reads what is there";
    EXPECT_EQ(parse(container(state, 0)), nullptr);
    EXPECT_EQ(parse(container(state, 0x80000000)), nullptr) << "negative count";
    EXPECT_EQ(parse(container(state, 5)), nullptr) << "the text is cut short";

    auto wrongMagic = container(state, length, 1);
    static_cast<char*>(wrongMagic.getData())[0] = 'X';
    EXPECT_EQ(parse(wrongMagic), nullptr);

    const auto header = container({}, 1);
    EXPECT_EQ(parseUntrustedStateContainer(header.getData(), 8), nullptr);
    EXPECT_EQ(parseUntrustedStateContainer(nullptr, 100), nullptr);

    // Text that is not UTF-8 is read as Windows-1252 rather than let the parser run past its end.
    const char broken[] = "<Parameters name=\"\xf0\"/>";
    juce::MemoryBlock brokenBlock = container({}, sizeof(broken) - 1);
    brokenBlock.setSize(8);
    brokenBlock.append(broken, sizeof(broken) - 1);
    auto xml = parse(brokenBlock);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getStringAttribute("name").length(), 1);
}

// Bytes that are not UTF-8 although the framework's UTF-8 check passes them (a lead byte followed
// by further lead bytes): the check and the parser must see the markup after them rather than step
// over it, or past the end of the text (which the sanitizer pass reports as a heap overflow).
TEST(UntrustedXml, MalformedUtf8IsReadWithoutSteppingOverMarkup)
{
    auto parseBytes = [](const char* bytes)
    {
        // A state container, as a host hands it back: the bytes as they are.
        juce::MemoryBlock block;
        juce::MemoryOutputStream out(block, false);
        out.writeInt(0x21324356);
        out.writeInt(static_cast<int>(std::strlen(bytes)));
        out.write(bytes, std::strlen(bytes));
        out.flush();
        return parseUntrustedStateContainer(block.getData(), static_cast<int>(block.getSize()));
    };

    EXPECT_NE(parseBytes("<Parameters>\xe4\xe4</Parameters>"), nullptr);
    EXPECT_NE(parseBytes("<Parameters name=\"\xe4\xe4\"/>"), nullptr);
    const auto state = parseBytes("<Parameters>\xe4\xe4<PARAM id=\"lowGain\" value=\"5\"/></Parameters>");
    ASSERT_NE(state, nullptr);
    EXPECT_NE(state->getChildByName("PARAM"), nullptr);

    // What the fuzzer found: the check looks for the end of the declaration after the broken bytes
    // and stepped on past the end of the text. There is no root element, so it is refused.
    const char declaration[] =
        "<?xml version=\"1.\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4"
        "\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\xe4\x30\"\x1f"
        "encoding=\"\xe1TFU-8\"?>\n\" val=\"125\"/>";
    EXPECT_EQ(parseBytes(declaration), nullptr);
}

// Inside an element, the framework's parser reads text that follows a processing instruction
// (after any white space and comments) by starting again at the instruction, for ever. Such text is
// refused; an instruction followed by markup or a closing tag still parses.
TEST(UntrustedXml, TextAfterAProcessingInstructionInsideAnElementIsRefused)
{
    const juce::String refused[] = {
        "<Parameters><?pi?>text</Parameters>",
        "<Parameters><PARAM id=\"a\"/><?pi x?> <!-- c --> <?pi?>\ntext<PARAM id=\"b\"/></Parameters>",
        "<OlvenmarkPreset><Parameters>x<?pi?>y</Parameters></OlvenmarkPreset>",
    };
    for (const auto& text : refused)
        EXPECT_EQ(parseUntrustedXml(text), nullptr) << text;

    const juce::String accepted[] = {
        "<?pi?>\n<Parameters><?pi?> <!-- c --> <PARAM id=\"a\"/><?pi?></Parameters>",
        "<Parameters>text <!-- c --> more text<?pi?></Parameters>",
    };
    for (const auto& text : accepted)
        EXPECT_NE(parseUntrustedXml(text), nullptr) << text;
}

// A text that is nothing but a UTF-8 byte-order mark: the framework's reader would look at the
// byte after it, past the end of the data (the sanitizer pass reports it); it holds no document.
TEST(UntrustedXml, AByteOrderMarkAloneIsEmpty)
{
    const unsigned char state[] = {'V', 'C', '2', '!', 3, 0, 0, 0, 0xef, 0xbb, 0xbf};
    const juce::MemoryBlock exact(state, sizeof(state));
    EXPECT_EQ(parseUntrustedStateContainer(exact.getData(), static_cast<int>(exact.getSize())), nullptr);

    const juce::TemporaryFile preset;
    ASSERT_TRUE(preset.getFile().replaceWithData(state + 8, 3));
    EXPECT_EQ(readUntrustedXmlFile(preset.getFile()), nullptr);
}
