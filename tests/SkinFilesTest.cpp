// Skins from outside: a name that a shared state or preset carries, a file anyone could have put in
// a skin folder. Only a plain name inside the skin folders, only a regular PNG file of bounded size
// that decodes whole; everything else shows the built-in look at once.

#include "Resources.h"
#include "io/SkinImage.h"
#include "support/EditorHarness.h"
#include "support/ImageBytes.h"
#include "support/PresetFolders.h"
#include "support/SpecialFiles.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace
{
using ImageBytes::Damage;

double peakResidentMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (double)usage.ru_maxrss / 1024.0;
}

juce::File write(const juce::File& file, const juce::MemoryBlock& bytes)
{
    file.getParentDirectory().createDirectory();
    EXPECT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize())) << file.getFullPathName();
    return file;
}

// The editor with its processor, on preset and skin folders of the test's own.
struct SkinDoor : public ::testing::Test
{
    PresetFolders folders;
    EditorHarness h;
    TromboxelEditor& ed = h.editor();
    TromboxelAudioProcessor& p = h.processor();
    juce::Image builtIn = Resources::image("vst_design_base_BG_png");

    // Names the skin as a restored state or loaded preset would, and lets the editor's timer see it.
    void apply(const juce::String& name)
    {
        p.skin = name;
        p.skinGeneration.fetch_add(1);
        ed.timerCallback();
    }

    bool showsBuiltInLook() const { return ed.backgroundImage.getPixelData() == builtIn.getPixelData(); }
};
} // namespace

TEST(SkinImage, OnlyPlainNamesNameASkin)
{
    for (const char* name : {"Night", "Orchard 2", "a.b", "-dash", ".hidden"})
        EXPECT_TRUE(SkinImage::isPlainName(name)) << name;
    for (const char* name : {"", "../x", "/abs/x", "x/..", "..", "a..b", "sub/x", "sub\\x", "~", "~x", "~/x"})
        EXPECT_FALSE(SkinImage::isPlainName(name)) << name;
}

TEST(SkinImage, ASoundPngDecodesWithItsColours)
{
    const auto bytes = ImageBytes::solidPng(5, 3, juce::Colour(0x80ff8000), 7);
    const auto image = SkinImage::decodePng(bytes.getData(), bytes.getSize());
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), 5);
    EXPECT_EQ(image.getHeight(), 3);
    const auto c = image.getPixelAt(4, 2);
    EXPECT_EQ(c.getAlpha(), 0x80);
    EXPECT_NEAR(c.getRed(), 0xff, 2);
    EXPECT_NEAR(c.getGreen(), 0x80, 2);
    EXPECT_EQ(c.getBlue(), 0);

    // Other colour types and depths, interlaced too: a grey 16-bit image and an Adam7 palette one.
    juce::MemoryBlock grey16;
    for (int y = 0; y < 2; ++y)
    {
        const juce::uint8 row[] = {0, 0x40, 0x00, 0x40, 0x00};
        grey16.append(row, sizeof(row));
    }
    const auto grey = ImageBytes::pngWith(2, 2, 16, 0, 0, grey16);
    const auto greyImage = SkinImage::decodePng(grey.getData(), grey.getSize());
    ASSERT_TRUE(greyImage.isValid());
    EXPECT_EQ(greyImage.getPixelAt(1, 1).getRed(), 0x40);

    const juce::uint8 palette[] = {0, 0, 0, 10, 200, 30};
    juce::MemoryBlock plte(palette, sizeof(palette));
    // 1 x 1 interlaced: only the first pass holds a pixel.
    const juce::uint8 oneRow[] = {0, 1};
    const auto indexed =
        ImageBytes::pngWith(1, 1, 8, 3, 1, juce::MemoryBlock(oneRow, 2), ImageBytes::pngChunk("PLTE", plte));
    const auto indexedImage = SkinImage::decodePng(indexed.getData(), indexed.getSize());
    ASSERT_TRUE(indexedImage.isValid());
    EXPECT_EQ(indexedImage.getPixelAt(0, 0), juce::Colour(10, 200, 30));
}

TEST(SkinImage, DamagedForeignAndOversizedImagesAreRefused)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
    };
    const Case cases[] = {
        {"bad IHDR CRC", ImageBytes::damagedPng(Damage::headerCrc)},
        {"bad IDAT CRC", ImageBytes::damagedPng(Damage::dataCrc)},
        {"truncated zlib", ImageBytes::damagedPng(Damage::truncatedZlib)},
        {"missing IDAT", ImageBytes::damagedPng(Damage::missingData)},
        {"bad header fields", ImageBytes::damagedPng(Damage::badHeader)},
        {"60000 x 60000", ImageBytes::damagedPng(Damage::hugeImage)},
        {"4097 wide", ImageBytes::solidPng(4097, 1, juce::Colours::red)},
        {"4097 high", ImageBytes::solidPng(1, 4097, juce::Colours::red)},
        {"JPEG", ImageBytes::jpegBytes()},
        {"GIF", ImageBytes::gifBytes()},
        {"nothing", {}},
    };

    const double memoryBefore = peakResidentMiB();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(SkinImage::decodePng(c.bytes.getData(), c.bytes.getSize()).isValid());
    }
    // The 60000 x 60000 header would take 14 GB; nothing near that was allocated.
    EXPECT_LT(peakResidentMiB() - memoryBefore, 100.0);

    // The limit itself is fine: the panel at 300 % is 2100 x 1620.
    const auto widest = ImageBytes::solidPng(4096, 1, juce::Colours::red);
    EXPECT_EQ(SkinImage::decodePng(widest.getData(), widest.getSize()).getWidth(), 4096);

    // Every cut and many bit flips of a sound file: a whole image of its size or nothing.
    const auto sound = ImageBytes::solidPng(40, 30, juce::Colours::blue, 300);
    juce::Random random(22);
    for (int variant = 0; variant < 200; ++variant)
    {
        juce::MemoryBlock damaged(sound.getData(),
                                  variant < 100 ? sound.getSize() * (size_t)variant / 100 : sound.getSize());
        auto* b = static_cast<juce::uint8*>(damaged.getData());
        for (int i = 0; variant >= 100 && i < 1 + variant % 5; ++i)
            b[random.nextInt((int)damaged.getSize())] ^= (juce::uint8)(1 << random.nextInt(8));
        const auto image = SkinImage::decodePng(damaged.getData(), damaged.getSize());
        if (image.isValid())
        {
            EXPECT_EQ(image.getWidth(), 40) << variant;
            EXPECT_EQ(image.getHeight(), 30) << variant;
        }
    }
}

TEST_F(SkinDoor, HostileSkinFilesShowTheBuiltInLook)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
    };
    const Case cases[] = {
        {"bad IHDR CRC", ImageBytes::damagedPng(Damage::headerCrc)},
        {"bad IDAT CRC", ImageBytes::damagedPng(Damage::dataCrc)},
        {"truncated zlib", ImageBytes::damagedPng(Damage::truncatedZlib)},
        {"missing IDAT", ImageBytes::damagedPng(Damage::missingData)},
        {"60000 x 60000", ImageBytes::damagedPng(Damage::hugeImage)},
        {"a JPEG saved as .png", ImageBytes::jpegBytes()},
        {"a GIF saved as .png", ImageBytes::gifBytes()},
    };

    // A sound skin first, so each hostile one is seen to replace it with the built-in look.
    write(folders.userSkins().getChildFile("Sound.png"), ImageBytes::solidPng(70, 54, juce::Colours::navy));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        apply("Sound");
        ASSERT_FALSE(showsBuiltInLook());
        write(folders.userSkins().getChildFile("Hostile.png"), c.bytes);
        apply("Hostile");
        EXPECT_TRUE(showsBuiltInLook());
        EXPECT_TRUE(h.paintDesign().isValid());
        EXPECT_EQ(p.skin, "Hostile"); // the name is kept, as for a skin whose file has gone
    }

    // A PNG signature ahead of 33 MB of nothing: refused by its size, never read.
    juce::MemoryBlock signature(ImageBytes::solidPng(1, 1, juce::Colours::red).getData(), 8);
    ASSERT_TRUE(SpecialFiles::makeSparse(folders.userSkins().getChildFile("Vast.png"),
                                         SkinImage::maxFileBytes + 1, signature));
    apply("Vast");
    EXPECT_TRUE(showsBuiltInLook());
}

TEST_F(SkinDoor, NamesThatArePathsAreNeverFollowed)
{
    // Sound images at every place the names could reach.
    const auto elsewhere = folders.root.get().getChildFile("abs");
    write(elsewhere.getChildFile("x.png"), ImageBytes::solidPng(7, 5, juce::Colours::red));
    write(folders.userSkins().getParentDirectory().getChildFile("x.png"),
          ImageBytes::solidPng(7, 5, juce::Colours::red));
    write(folders.factorySkins().getParentDirectory().getChildFile("x.png"),
          ImageBytes::solidPng(7, 5, juce::Colours::red));
    write(folders.userSkins().getChildFile("sub/x.png"), ImageBytes::solidPng(7, 5, juce::Colours::red));

    for (const auto& name : {juce::String("../x"), elsewhere.getChildFile("x").getFullPathName(),
                             juce::String("sub/x"), juce::String("..\\x")})
    {
        SCOPED_TRACE(name);
        apply(name);
        EXPECT_TRUE(showsBuiltInLook());
    }

    // The same names through a state that someone shared, and a preset.
    for (const auto& name : {juce::String("../x"), elsewhere.getChildFile("x").getFullPathName()})
    {
        Harness other;
        other.processor().skin = name;
        juce::MemoryBlock state;
        other.processor().getStateInformation(state);
        apply("");
        p.setStateInformation(state.getData(), (int)state.getSize());
        ed.timerCallback();
        EXPECT_EQ(p.skin, name);
        EXPECT_TRUE(showsBuiltInLook());

        const auto preset = folders.user().getChildFile("Shared.trbx");
        ASSERT_TRUE(other.processor().writePresetFile(preset));
        ASSERT_TRUE(p.loadPresetFile(preset));
        ed.applySkin();
        EXPECT_TRUE(showsBuiltInLook());
    }

    // The menu lists plain names only.
    write(folders.userSkins().getChildFile("Two..dots.png"), ImageBytes::solidPng(7, 5, juce::Colours::red));
    write(folders.userSkins().getChildFile("Plain.png"), ImageBytes::solidPng(7, 5, juce::Colours::red));
    ed.buildPresetMenu();
    EXPECT_EQ(ed.skinNames, juce::StringArray({"Plain"}));
}

TEST_F(SkinDoor, FifosDevicesAndFoldersAsSkinsEndAtOnce)
{
    const auto fifo = folders.userSkins().getChildFile("Fifo.png");
    ASSERT_TRUE(SpecialFiles::makeFifo(fifo));
    ASSERT_TRUE(SpecialFiles::makeLink(folders.userSkins().getChildFile("Zero.png"), "/dev/zero"));
    folders.userSkins().getChildFile("Folder.png").createDirectory();
    // A link to a sound skin is followed: it is a regular file once resolved.
    write(folders.root.get().getChildFile("kept/Real.png"), ImageBytes::solidPng(7, 5, juce::Colours::red));
    ASSERT_TRUE(SpecialFiles::makeLink(folders.userSkins().getChildFile("Linked.png"),
                                       folders.root.get().getChildFile("kept/Real.png").getFullPathName()));

    for (const char* name : {"Fifo", "Zero", "Folder"})
    {
        SCOPED_TRACE(name);
        SpecialFiles::Watchdog watchdog(juce::String("the skin ") + name, {fifo});
        apply(name);
        EXPECT_TRUE(showsBuiltInLook());
        EXPECT_FALSE(watchdog.fired());
    }

    apply("Linked");
    EXPECT_FALSE(showsBuiltInLook());
    EXPECT_EQ(ed.backgroundImage.getPixelAt(3, 3), juce::Colour(juce::Colours::red));
}
