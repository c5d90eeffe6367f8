/*
 * Builds small PNG, JPEG and GIF files in memory, both valid and deliberately broken. PNGs are
 * assembled from the bottom up: header fields and raw scanlines, zlib compression, then pngChunk
 * framing each part, with the parts joined behind the signature. Nothing checks that header, pixel
 * data and chunk order agree, which is what lets a caller make a file that contradicts itself. The
 * JPEG comes from JUCE's encoder and the GIF from a fixed array.
 */
#include "ImageBytes.h"

#include <array>

namespace ImageBytes
{
namespace
{
// Inverting on entry and on exit lets a call continue an earlier one: passing the CRC of a first
// piece as crc gives the CRC of both pieces together. Empty data returns crc unchanged.
juce::uint32 crc32(const juce::uint8* data, size_t size, juce::uint32 crc = 0)
{
    // Built once, on the first call: each entry is the result of shifting one byte value through
    // the polynomial bit by bit, so the loop below can take whole bytes.
    static const auto table = []
    {
        std::array<juce::uint32, 256> t{};
        for (juce::uint32 n = 0; n < 256; ++n)
        {
            auto c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
    return ~crc;
}

// PNG stores integers with the high byte first; shifting gives that order on every host, so 16
// becomes 0, 0, 0, 16.
void be32(juce::MemoryBlock& block, juce::uint32 v)
{
    const juce::uint8 b[4] = {(juce::uint8)(v >> 24), (juce::uint8)(v >> 16), (juce::uint8)(v >> 8),
                              (juce::uint8)v};
    block.append(b, 4);
}

const juce::uint8 signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

juce::MemoryBlock header(juce::uint32 width, juce::uint32 height, int bitDepth, int colourType, int interlace)
{
    juce::MemoryBlock ihdr;
    be32(ihdr, width);
    be32(ihdr, height);
    // The two zeros are the compression and filter methods, for which PNG defines only 0. Together
    // with width and height this makes the 13 bytes of an IHDR.
    const juce::uint8 rest[5] = {(juce::uint8)bitDepth, (juce::uint8)colourType, 0, 0,
                                 (juce::uint8)interlace};
    ihdr.append(rest, 5);
    return ihdr;
}

juce::MemoryBlock rgbaScanlines(int width, int height, juce::Colour colour)
{
    juce::MemoryBlock raw;
    const juce::uint8 pixel[4] = {colour.getRed(), colour.getGreen(), colour.getBlue(), colour.getAlpha()};
    for (int y = 0; y < height; ++y)
    {
        // Every PNG row starts with a filter type, 0 meaning unfiltered. A 16 x 16 image therefore
        // takes 16 * (1 + 64) = 1040 bytes.
        const juce::uint8 filter = 0;
        raw.append(&filter, 1);
        for (int x = 0; x < width; ++x)
            raw.append(pixel, 4);
    }
    return raw;
}

juce::MemoryBlock fileOf(std::initializer_list<juce::MemoryBlock> chunks)
{
    juce::MemoryBlock file(signature, sizeof(signature));
    for (const auto& c : chunks)
        file.append(c.getData(), c.getSize());
    return file;
}
} // namespace

// The type must have four characters, as exactly four bytes are copied. An empty chunk such as
// IEND comes to 12 bytes: length 0, type and CRC.
juce::MemoryBlock pngChunk(const char* type, const juce::MemoryBlock& data, bool badCrc)
{
    juce::MemoryBlock chunk;
    be32(chunk, (juce::uint32)data.getSize());
    chunk.append(type, 4);
    chunk.append(data.getData(), data.getSize());
    // The CRC covers type and data but not the length field, hence the skip of 4 bytes and the
    // size plus 4.
    auto crc = crc32(static_cast<const juce::uint8*>(chunk.getData()) + 4, data.getSize() + 4);
    // XOR with a constant other than zero is certain to change the checksum, whatever it was.
    be32(chunk, badCrc ? crc ^ 0x5a5a5a5au : crc);
    return chunk;
}

juce::MemoryBlock zlibOf(const juce::MemoryBlock& data)
{
    juce::MemoryOutputStream out;
    {
        // Despite the class name, the default window setting writes a zlib stream, which is what
        // IDAT holds. The inner scope matters: destroying the compressor flushes the end of the
        // stream into out before it is read.
        juce::GZIPCompressorOutputStream zlib(out, 9);
        zlib.write(data.getData(), data.getSize());
    }
    return out.getMemoryBlock();
}

// Header values are written as given, even if the scanlines do not match them. extraChunks must
// already be framed by pngChunk and lands between IHDR and IDAT.
juce::MemoryBlock pngWith(juce::uint32 width, juce::uint32 height, int bitDepth, int colourType,
                          int interlace, const juce::MemoryBlock& scanlines,
                          const juce::MemoryBlock& extraChunks)
{
    auto file = fileOf({pngChunk("IHDR", header(width, height, bitDepth, colourType, interlace))});
    file.append(extraChunks.getData(), extraChunks.getSize());
    const auto data = pngChunk("IDAT", zlibOf(scanlines));
    file.append(data.getData(), data.getSize());
    const auto end = pngChunk("IEND", {});
    file.append(end.getData(), end.getSize());
    return file;
}

juce::MemoryBlock solidPng(int width, int height, juce::Colour colour, size_t chunkBytes)
{
    const auto data = zlibOf(rgbaScanlines(width, height, colour));
    auto file = fileOf({pngChunk("IHDR", header((juce::uint32)width, (juce::uint32)height, 8, 6, 0))});
    // Splits one zlib stream over several IDAT chunks, which a reader has to join: 2500 bytes at
    // 1000 per chunk give 1000, 1000 and 500. chunkBytes must be above 0 for the loop to advance.
    for (size_t at = 0; at < data.getSize(); at += chunkBytes)
    {
        const auto piece = juce::MemoryBlock(static_cast<const char*>(data.getData()) + at,
                                             juce::jmin(chunkBytes, data.getSize() - at));
        const auto chunk = pngChunk("IDAT", piece);
        file.append(chunk.getData(), chunk.getSize());
    }
    const auto end = pngChunk("IEND", {});
    file.append(end.getData(), end.getSize());
    return file;
}

// Each case starts from the parts of a valid 16 x 16 RGBA image and spoils one aspect, so a
// refusal can be traced to that aspect.
juce::MemoryBlock damagedPng(Damage damage)
{
    const auto ihdr = header(16, 16, 8, 6, 0);
    const auto data = zlibOf(rgbaScanlines(16, 16, juce::Colours::orange));
    const auto end = pngChunk("IEND", {});

    switch (damage)
    {
        case Damage::headerCrc:
            return fileOf({pngChunk("IHDR", ihdr, true), pngChunk("IDAT", data), end});
        case Damage::dataCrc:
            return fileOf({pngChunk("IHDR", ihdr), pngChunk("IDAT", data, true), end});
        case Damage::truncatedZlib:
            // The CRC is computed over the shortened data, so the chunk itself is intact and only
            // the zlib stream ends early.
            return fileOf({pngChunk("IHDR", ihdr),
                           pngChunk("IDAT", juce::MemoryBlock(data.getData(), data.getSize() / 2)), end});
        case Damage::missingData:
            return fileOf({pngChunk("IHDR", ihdr), end});
        case Damage::badHeader:
            // PNG has no bit depth of 5; the CRC is correct, so only the header's values are at
            // fault.
            return fileOf({pngChunk("IHDR", header(16, 16, 5, 2, 0)), pngChunk("IDAT", data), end});
        case Damage::hugeImage:
        {
            // One row of zeros for an image that would take 14 GB.
            juce::MemoryBlock rows((size_t)60000 * 4 + 1, true);
            return fileOf(
                {pngChunk("IHDR", header(60000, 60000, 8, 6, 0)), pngChunk("IDAT", zlibOf(rows)), end});
        }
    }
    return {};
}

juce::MemoryBlock jpegBytes()
{
    juce::Image image(juce::Image::RGB, 32, 24, true);
    // The left half is teal and the right half stays black. JPEG is lossy, so compare decoded
    // colours with a tolerance.
    image.clear({0, 0, 16, 24}, juce::Colours::teal);
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat().writeImageToStream(image, out);
    return out.getMemoryBlock();
}

juce::MemoryBlock gifBytes()
{
    // Spelled out in bytes because JUCE reads GIF but does not write it. Sizes are low byte first
    // here, unlike PNG: 1, 0 means 1.
    const juce::uint8 gif[] = {'G',  'I', 'F',  '8',  '9', 'a', 1, 0, 1, 0,
                               0x80, 0,   0,                    // a 1 x 1 screen with a 2-colour table
                               0,    0,   0,    255,  255, 255, // the table
                               0x2c, 0,   0,    0,    0,   0,   0, 0, 0, 0, // an image of 0 x 0 at (0, 0)
                               2,    2,   0x4c, 0x01, 0,                    // LZW data
                               0x3b};
    return juce::MemoryBlock(gif, sizeof(gif));
}
} // namespace ImageBytes
