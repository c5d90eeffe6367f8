#include "state/OutsideXml.h"

#include <gtest/gtest.h>

namespace
{
juce::String nested(int depth, const juce::String& innermost = {})
{
    juce::String text;
    text.preallocateBytes((size_t)depth * 8 + 64);
    for (int i = 0; i < depth; ++i)
        text << "<a>";
    text << innermost;
    for (int i = 0; i < depth; ++i)
        text << "</a>";
    return text;
}

juce::MemoryBlock stateBlock(const void* text, size_t numBytes)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out(block, false);
    out.writeInt(0x21324356);
    out.writeInt((int)numBytes);
    out.write(text, numBytes);
    out.writeByte(0);
    out.flush();
    return block;
}
} // namespace

TEST(OutsideXml, NestingIsCountedBeforeTheParserRecurses)
{
    // Ten thousand levels overflow the parser's stack; the scan refuses them without recursing.
    EXPECT_FALSE(OutsideXml::isWithinLimits(nested(10000)));
    EXPECT_EQ(OutsideXml::parse(nested(10000)), nullptr);

    EXPECT_FALSE(OutsideXml::isWithinLimits(nested(OutsideXml::maxDepth + 1)));
    const auto deepest = OutsideXml::parse(nested(OutsideXml::maxDepth));
    ASSERT_NE(deepest, nullptr);
    EXPECT_TRUE(deepest->hasTagName("a"));

    // Width is not depth: twenty thousand empty children sit one level down.
    juce::MemoryOutputStream wide;
    wide << "<?xml version=\"1.0\"?>\n<PARAMS>";
    for (int i = 0; i < 20000; ++i)
        wide << "<PARAM id=\"gain\" value=\"" << i << "\"/>";
    wide << "</PARAMS>";
    const auto parsed = OutsideXml::parse(wide.toString());
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(parsed->getNumChildElements(), 20000);
}

TEST(OutsideXml, ConstructsTheScanCannotVouchForAreRefused)
{
    struct Case
    {
        const char* text;
        bool accepted;
    };
    const Case cases[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- saved -->\n<a b=\"x > y\" "
         "c='1'><b/><![CDATA[<c><c>]]></a>",
         true},
        {"<a><!-- <b><b><b> --></a>", true},
        {"<a>text &amp; &lt;more&gt;</a>", true},
        // A DOCTYPE can declare entities that the parser expands into elements (or reads from files).
        {"<!DOCTYPE a [<!ENTITY e \"<a><a><a>\">]><a>&e;</a>", false},
        {"<a><!ENTITY e \"x\"></a>", false},
        // Inside a tag the parser skips comments the scan would not: "/>" in one must not hide an
        // open element.
        {"<a <!-- /> --> ></a>", false},
        {"<a b=\"<c>\"/>", false},
        {"<a><!-- never closed </a>", false},
        {"<a><![CDATA[ never closed </a>", false},
        {"<a b=\"never closed/>", false},
        {"<a/></a></a>", false},
        // Inside an element, a processing instruction followed by text hangs the parser; no file
        // of ours has one there.
        {"<a><b/><?xml version=\"1.0\"?>text<b/></a>", false},
        {"<a><?pi?></a>", false},
        {"<?xml version=\"1.0\"?><?other?><a/>", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(OutsideXml::isWithinLimits(c.text), c.accepted);
        if (!c.accepted)
            EXPECT_EQ(OutsideXml::parse(c.text), nullptr);
    }
}

TEST(OutsideXml, OnlyWellFormedUtf8IsTakenAsText)
{
    struct Case
    {
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"plain", true},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xba", true},
        {"\xef\xbb\xbfwith mark", true}, // the mark is dropped
        {"cut \xf0\x9f\x8e", false},     // a four-byte lead with two of its three bytes: reads past the end
        {"cut \xe2", false},
        {"lone \x80 continuation", false},
        {"overlong \xc0\xaf", false},
        {"overlong \xe0\x80\xaf", false},
        {"surrogate \xed\xa0\x80", false},
        {"beyond \xf4\x90\x80\x80", false},
        {"five \xf8\x88\x80\x80\x80", false},
        {"lead then ascii \xe2z", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.bytes);
        const auto text = OutsideXml::strictUtf8(c.bytes.data(), c.bytes.size());
        ASSERT_EQ(text.has_value(), c.valid);
        const bool marked = c.bytes.compare(0, 3, "\xef\xbb\xbf") == 0;
        if (c.valid)
            EXPECT_EQ(text->toStdString(), c.bytes.substr(marked ? 3 : 0));
    }

    // The text ends at the first zero byte, whatever follows it.
    const char withZero[] = {'o', 'k', 0, '\xf0'};
    ASSERT_TRUE(OutsideXml::strictUtf8(withZero, sizeof(withZero)).has_value());
    EXPECT_EQ(*OutsideXml::strictUtf8(withZero, sizeof(withZero)), "ok");
}

TEST(OutsideXml, FileTextIsReadAsTheFrameworkReadsFiles)
{
    // UTF-16 with a byte order mark, either endianness, a surrogate pair and an unpaired half.
    const unsigned char littleEndian[] = {0xff, 0xfe, 'h',  0,    'i',  0,   0x3c,
                                          0xd8, 0xb5, 0xdf, 0x00, 0xd8, '!', 0};
    EXPECT_EQ(OutsideXml::textFromFileBytes(littleEndian, sizeof(littleEndian)),
              juce::String::fromUTF8("hi\xf0\x9f\x8e\xb5\xef\xbf\xbd!"));
    const unsigned char bigEndian[] = {0xfe, 0xff, 0, 'o', 0, 'k'};
    EXPECT_EQ(OutsideXml::textFromFileBytes(bigEndian, sizeof(bigEndian)), "ok");

    // Bytes that are not UTF-8 are Windows-1252, as a hand-edited preset may be.
    const char latin[] = "Caf\xe9 \x80";
    EXPECT_EQ(OutsideXml::textFromFileBytes(latin, sizeof(latin) - 1),
              juce::String::fromUTF8("Caf\xc3\xa9 \xe2\x82\xac"));
}

TEST(OutsideXml, StateBlocksAreReadLikeTheFrameworkOnlyWhenSafe)
{
    juce::XmlElement params("PARAMS");
    params.setAttribute("presetName", juce::String::fromUTF8("Bass \xe2\x80\x93 303"));
    params.createNewChildElement("PARAM")->setAttribute("id", "gain");
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(params, block);

    const auto read = OutsideXml::parseStateBlock(block.getData(), (int)block.getSize());
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->isEquivalentTo(&params, false));

    // A lead byte inserted just before the end of the text: the framework's UTF-8 walk would step
    // over the terminating zero and on past the buffer.
    for (const char* inserted : {"\xf0", "\xe2\x82", "\xc3"})
    {
        SCOPED_TRACE(inserted);
        const auto text =
            params.toString(juce::XmlElement::TextFormat().singleLine()).toStdString() + inserted;
        const auto damaged = stateBlock(text.data(), text.size());
        EXPECT_EQ(OutsideXml::parseStateBlock(damaged.getData(), (int)damaged.getSize()), nullptr);
    }

    // A 10,000-deep document in a state block, a length beyond the block, a wrong magic number.
    const auto deep = nested(10000).toStdString();
    const auto deepBlock = stateBlock(deep.data(), deep.size());
    EXPECT_EQ(OutsideXml::parseStateBlock(deepBlock.getData(), (int)deepBlock.getSize()), nullptr);

    juce::MemoryBlock longer(block);
    static_cast<juce::uint32*>(longer.getData())[1] = 0x7fffffff;
    const auto clipped = OutsideXml::parseStateBlock(longer.getData(), (int)longer.getSize());
    ASSERT_NE(clipped, nullptr); // read up to the block's end, as the framework does
    EXPECT_TRUE(clipped->isEquivalentTo(&params, false));

    juce::MemoryBlock wrongMagic(block);
    static_cast<char*>(wrongMagic.getData())[0] = 'X';
    EXPECT_EQ(OutsideXml::parseStateBlock(wrongMagic.getData(), (int)wrongMagic.getSize()), nullptr);
    EXPECT_EQ(OutsideXml::parseStateBlock(block.getData(), 8), nullptr);
}
