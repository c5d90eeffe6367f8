#include "SkinImage.h"

#include "OutsideFile.h"

#include <spng.h>

#include <array>
#include <cstring>
#include <memory>
#include <mutex>

namespace SkinImage
{
namespace
{
constexpr unsigned char pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Ancillary chunks (text, colour profiles) are kept by the decoder: none larger than the first,
// none beyond the second in all. Image data is streamed and not bound by these.
constexpr size_t maxChunkBytes = (size_t)4 << 20;
constexpr size_t maxAncillaryBytes = (size_t)8 << 20;

} // namespace

juce::uint32 chunkCrc(const unsigned char* data, size_t size)
{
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
    juce::uint32 crc = 0xffffffffu;
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
    return ~crc;
}

namespace
{
juce::uint32 bigEndian32(const unsigned char* p)
{
    return ((juce::uint32)p[0] << 24) | ((juce::uint32)p[1] << 16) | ((juce::uint32)p[2] << 8) | p[3];
}

// Every chunk whole and with its checksum, up to and including IEND. The decoder stops reading
// once it has the image, so damage after that point, or a wrong checksum on the image data, would
// otherwise still show; a damaged file is no skin.
bool chunksAreWhole(const unsigned char* data, size_t size)
{
    size_t at = sizeof(pngSignature);
    while (size - at >= 12)
    {
        const auto length = bigEndian32(data + at);
        if (length > size - at - 12)
            return false;
        const auto* type = data + at + 4;
        if (chunkCrc(type, (size_t)length + 4) != bigEndian32(type + 4 + length))
            return false;
        if (std::memcmp(type, "IEND", 4) == 0)
            return true;
        at += (size_t)length + 12;
    }
    return false;
}

struct ContextDeleter
{
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// The RGBA bytes written over the image's own pixels, turned into premultiplied pixels in place.
void toPremultipliedPixels(juce::Image::BitmapData& data)
{
    for (int y = 0; y < data.height; ++y)
    {
        auto* row = data.getLinePointer(y);
        for (int x = 0; x < data.width; ++x)
        {
            auto* p = row + (size_t)x * 4;
            const auto r = p[0], g = p[1], b = p[2], a = p[3];
            auto* pixel = reinterpret_cast<juce::PixelARGB*>(p);
            pixel->setARGB(a, r, g, b);
            pixel->premultiply();
        }
    }
}

// The last skin decoded and the bytes it came from (their length and a 64-bit FNV-1a hash): a file
// rewritten in place can keep its inode, size and time, its bytes cannot.
struct CachedSkin
{
    size_t size = 0;
    juce::uint64 hash = 0;
    juce::Image image;
};

juce::uint64 hashOf(const void* data, size_t size)
{
    juce::uint64 h = 0xcbf29ce484222325ull;
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i)
        h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}

std::mutex cacheLock;
CachedSkin& cached()
{
    static CachedSkin skin;
    return skin;
}
} // namespace

bool isPlainName(const juce::String& name)
{
    return name.isNotEmpty() && !name.containsAnyOf("/\\") && !name.contains("..") &&
           !juce::File::isAbsolutePath(name);
}

juce::Image decodePng(const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes < sizeof(pngSignature) ||
        std::memcmp(data, pngSignature, sizeof(pngSignature)) != 0 ||
        !chunksAreWhole(static_cast<const unsigned char*>(data), numBytes))
        return {};

    std::unique_ptr<spng_ctx, ContextDeleter> ctx(spng_ctx_new(0));
    if (ctx == nullptr)
        return {};

    // A damaged critical chunk is an error; a damaged ancillary one is dropped.
    if (spng_set_image_limits(ctx.get(), maxSide, maxSide) != 0 ||
        spng_set_chunk_limits(ctx.get(), maxChunkBytes, maxAncillaryBytes) != 0 ||
        spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_DISCARD) != 0 ||
        spng_set_png_buffer(ctx.get(), data, numBytes) != 0)
        return {};

    spng_ihdr header{};
    if (spng_get_ihdr(ctx.get(), &header) != 0 || header.width == 0 || header.height == 0 ||
        header.width > (uint32_t)maxSide || header.height > (uint32_t)maxSide)
        return {};

    size_t decodedSize = 0;
    if (spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &decodedSize) != 0 ||
        decodedSize != (size_t)header.width * header.height * 4)
        return {};

    try
    {
        // Decoded straight into the image's own memory when its rows lie back to back, as a
        // software image's do; otherwise through a buffer of its own.
        juce::Image image(juce::Image::ARGB, (int)header.width, (int)header.height, false,
                          juce::SoftwareImageType());
        juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readWrite);
        if (pixels.pixelStride != 4)
            return {};

        if (pixels.lineStride == (int)header.width * 4)
        {
            if (spng_decode_image(ctx.get(), pixels.data, decodedSize, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0)
                return {};
        }
        else
        {
            juce::HeapBlock<unsigned char> buffer(decodedSize);
            if (spng_decode_image(ctx.get(), buffer.get(), decodedSize, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) !=
                0)
                return {};
            for (int y = 0; y < pixels.height; ++y)
                std::memcpy(pixels.getLinePointer(y), buffer.get() + (size_t)y * header.width * 4,
                            (size_t)header.width * 4);
        }

        toPremultipliedPixels(pixels);
        return image;
    }
    catch (const std::bad_alloc&)
    {
        return {};
    }
}

juce::Image loadFile(const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (!OutsideFile::readAll(file, maxFileBytes, bytes))
        return {};

    const auto hash = hashOf(bytes.getData(), bytes.getSize());
    {
        const std::lock_guard<std::mutex> lock(cacheLock);
        const auto& last = cached();
        if (last.image.isValid() && last.size == bytes.getSize() && last.hash == hash)
            return last.image;
    }

    auto image = decodePng(bytes.getData(), bytes.getSize());
    if (image.isValid())
    {
        const std::lock_guard<std::mutex> lock(cacheLock);
        cached() = {bytes.getSize(), hash, image};
    }
    return image;
}

juce::Image loadNamed(const juce::String& name, std::initializer_list<juce::File> folders)
{
    if (!isPlainName(name))
        return {};

    for (const auto& folder : folders)
    {
        if (folder == juce::File())
            continue;
        auto image = loadFile(folder.getChildFile(name + ".png"));
        if (image.isValid())
            return image;
    }
    return {};
}
} // namespace SkinImage
