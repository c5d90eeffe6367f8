// What a preset or a state at the size ceiling costs to read. Nearly all of such a file is its
// embedded sample's text; it is read once and turned into bytes where it lies, never held as text,
// parsed text and bytes at once.

#include "state/OutsideXml.h"
#include "support/Harness.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/resource.h>

#if defined(__SANITIZE_ADDRESS__)
#define TROMBOXEL_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TROMBOXEL_UNDER_ASAN 1
#endif
#endif

namespace
{
double peakResidentMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (double)usage.ru_maxrss / 1024.0;
}

// A preset of just under `size` bytes: a few parameters around a "sampleDataEnc" of that much
// base-64 text (which deciphers to no FLAC stream, so the sample stays). Written piece by piece, so
// the test itself never holds it.
juce::File writeBulkyPreset(const juce::File& file, juce::int64 size)
{
    const juce::String head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<PARAMS samplePath=\"\" "
                              "presetName=\"Bulky\" skin=\"\" sampleDataEnc=\"";
    const juce::String tail = "\" sampleDataName=\"bulky\">\r\n  <PARAM id=\"attack\" value=\"123.0\"/>\r\n"
                              "</PARAMS>\r\n";
    const auto numChars = size - head.getNumBytesAsUTF8() - tail.getNumBytesAsUTF8() - 16;
    const auto count = juce::String(numChars * 6 / 8 / 8 * 8);

    juce::FileOutputStream out(file);
    out << head << count << ".";
    juce::MemoryBlock piece(1 << 20);
    auto* chars = static_cast<char*>(piece.getData());
    const char* alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    for (size_t i = 0; i < piece.getSize(); ++i)
        chars[i] = alphabet[(i * 7919 + i / 64) % 64];
    for (juce::int64 left = numChars - count.length() - 1; left > 0; left -= (juce::int64)piece.getSize())
        out.write(chars, (size_t)std::min<juce::int64>(left, (juce::int64)piece.getSize()));
    out << tail;
    out.flush();
    return file;
}
} // namespace

TEST(PresetMemory, APresetAtTheCeilingCostsAboutOneAndAHalfTimesItsSize)
{
#ifdef TROMBOXEL_UNDER_ASAN
    GTEST_SKIP() << "AddressSanitizer keeps freed memory aside, so the peak says nothing here";
#else
    TempFolder temp;
    const auto size = OutsideXml::maxDocumentBytes - 4096;
    const auto file = writeBulkyPreset(temp.get().getChildFile("Bulky.trbx"), size);
    ASSERT_GT(file.getSize(), size - 64);
    ASSERT_LE(file.getSize(), OutsideXml::maxDocumentBytes);

    Harness h;
    auto& p = h.processor();
    const int generation = p.sampleGeneration;
    const double before = peakResidentMiB();
    ASSERT_TRUE(p.loadPresetFile(file));
    const double added = peakResidentMiB() - before;

    EXPECT_NEAR(getParam(p, "attack"), 123.0f, 0.01f);
    EXPECT_EQ(p.sampleGeneration, generation); // the bytes were no sample
    const double sizeMiB = (double)size / (1 << 20);
    EXPECT_LE(added, 1.5 * sizeMiB) << "a " << sizeMiB << " MiB preset took " << added << " MiB";

    // One byte over the ceiling is not read at all.
    file.appendText(juce::String::repeatedString(" ", 8192));
    ASSERT_GT(file.getSize(), OutsideXml::maxDocumentBytes);
    EXPECT_FALSE(p.loadPresetFile(file));
#endif
}

TEST(PresetMemory, BulkyAttributesReadAsBytesGiveWhatTheirTextGives)
{
    // A sample text as the instrument writes it, read from a preset file and from a state block:
    // the same bytes as decoding the text, and the parameters around it as ever.
    juce::MemoryBlock bytes(1001);
    for (size_t i = 0; i < bytes.getSize(); ++i)
        static_cast<juce::uint8*>(bytes.getData())[i] = (juce::uint8)(i * 131 + 7);
    const auto text = bytes.toBase64Encoding();
    const auto shortText = juce::MemoryBlock(bytes.getData(), 20).toBase64Encoding();
    const juce::String document =
        "<?xml version=\"1.0\"?>\n<!-- shared -->\n<PARAMS a=\"1\" sampleDataEnc=\"" + text +
        "\" sampleData='" + shortText + "' b=\"x\"><PARAM id=\"attack\" value=\"5\"/></PARAMS>";

    TempFolder temp;
    const auto file = temp.get().getChildFile("p.trbx");
    ASSERT_TRUE(file.replaceWithText(document));
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(*juce::parseXML(document), block);

    for (const auto& tree : {OutsideXml::treeFromFile(file, {"sampleDataEnc", "sampleData"}),
                             OutsideXml::treeFromStateBlock(block.getData(), (int)block.getSize(),
                                                            {"sampleDataEnc", "sampleData"})})
    {
        ASSERT_TRUE(tree.isValid());
        EXPECT_EQ(tree.getProperty("a").toString(), "1");
        EXPECT_EQ(tree.getProperty("b").toString(), "x");
        EXPECT_EQ(tree.getNumChildren(), 1);
        const auto* decoded = tree.getProperty("sampleDataEnc").getBinaryData();
        ASSERT_NE(decoded, nullptr);
        EXPECT_EQ(*decoded, bytes);
        juce::MemoryBlock shortOne;
        ASSERT_TRUE(shortOne.fromBase64Encoding(shortText));
        ASSERT_NE(tree.getProperty("sampleData").getBinaryData(), nullptr);
        EXPECT_EQ(*tree.getProperty("sampleData").getBinaryData(), shortOne);
    }

    // A value that is not that text stays text; a count its characters cannot carry becomes no bytes.
    for (const auto& [value, expectBinary] :
         {std::pair{juce::String("not &amp; base64"), false}, std::pair{juce::String("99999.AAAA"), true}})
    {
        ASSERT_TRUE(file.replaceWithText("<PARAMS sampleDataEnc=\"" + value + "\"/>"));
        const auto tree = OutsideXml::treeFromFile(file, {"sampleDataEnc"});
        ASSERT_TRUE(tree.isValid());
        EXPECT_EQ(tree.getProperty("sampleDataEnc").isBinaryData(), expectBinary) << value;
        if (expectBinary)
            EXPECT_EQ(tree.getProperty("sampleDataEnc").getBinaryData()->getSize(), 0u);
        else
            EXPECT_EQ(tree.getProperty("sampleDataEnc").toString(), "not & base64");
    }
}
