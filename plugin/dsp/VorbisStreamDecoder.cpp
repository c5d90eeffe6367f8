// Ogg Vorbis through libvorbisfile, from memory, front to back. The system decoder trusts its
// setup header: a value-mapped codebook of dimension 0 makes its residue decoding divide by zero
// (SIGFPE) and its codebook set-up loop forever. Such a setup is refused here before the decoder
// sees a byte: every Vorbis stream's codebooks are walked as the decoder would unpack them.

#include "DecodedFrames.h"
#include "SampleDecoder.h"

#include <ogg/ogg.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

namespace SampleDecoder::detail
{
namespace
{
//==============================================================================
// Pages: every offset holding a page with a valid checksum, as the decoder's own page search
// would find it from any position it seeks to.
struct PageSpan
{
    size_t offset = 0, length = 0;
};

bool pageAt(const unsigned char* data, size_t size, size_t offset, PageSpan& span)
{
    if (size - offset < 27 || std::memcmp(data + offset, "OggS", 4) != 0 || data[offset + 4] != 0)
        return false;

    const size_t segments = data[offset + 26];
    const size_t headerLength = 27 + segments;
    if (size - offset < headerLength)
        return false;

    size_t bodyLength = 0;
    for (size_t i = 0; i < segments; ++i)
        bodyLength += data[offset + 27 + i];
    if (size - offset - headerLength < bodyLength)
        return false;

    unsigned char header[27 + 255];
    std::memcpy(header, data + offset, headerLength);
    ogg_page page;
    page.header = header;
    page.header_len = (long)headerLength;
    page.body = const_cast<unsigned char*>(data + offset + headerLength);
    page.body_len = (long)bodyLength;
    ogg_page_checksum_set(&page); // recomputes the checksum into our copy of the header
    if (std::memcmp(header + 22, data + offset + 22, 4) != 0)
        return false;

    span = {offset, headerLength + bodyLength};
    return true;
}

//==============================================================================
// The codebooks of a setup header, read bit for bit as the decoder unpacks them.
int bitsFor(juce::uint32 value)
{
    int bits = 0;
    for (; value != 0; value >>= 1)
        ++bits;
    return bits;
}

// The largest v with v^dim <= entries, as the decoder computes it for type 1 value maps.
long maptype1Values(long entries, long dim)
{
    if (entries < 1 || dim < 1)
        return 0;
    // v^dim, or anything above `entries` once it passes it (never overflowing).
    auto power = [dim, entries](long v)
    {
        long long acc = 1;
        for (long i = 0; i < dim; ++i)
        {
            if (acc > entries / v)
                return (long long)entries + 1;
            acc *= v;
        }
        return acc;
    };
    auto v = std::max(1L, (long)std::floor(std::pow((double)entries, 1.0 / (double)dim)));
    while (v > 1 && power(v) > entries)
        --v;
    while (power(v + 1) <= entries)
        ++v;
    return v;
}

bool codebookIsSafe(oggpack_buffer& b)
{
    if (oggpack_read(&b, 24) != 0x564342)
        return false;

    const long dim = oggpack_read(&b, 16);
    const long entries = oggpack_read(&b, 24);
    if (dim < 0 || entries < 0 || bitsFor((juce::uint32)dim) + bitsFor((juce::uint32)entries) > 24)
        return false;

    const long ordered = oggpack_read(&b, 1);
    if (ordered == 0)
    {
        const long sparse = oggpack_read(&b, 1);
        if (sparse < 0)
            return false;
        for (long i = 0; i < entries; ++i)
            if ((sparse == 0 || oggpack_read(&b, 1) != 0) && oggpack_read(&b, 5) < 0)
                return false;
    }
    else if (ordered == 1)
    {
        long length = oggpack_read(&b, 5) + 1;
        if (length == 0)
            return false;
        for (long i = 0; i < entries; ++length)
        {
            const long count = oggpack_read(&b, bitsFor((juce::uint32)(entries - i)));
            if (count < 0 || length > 32 || count > entries - i)
                return false;
            i += count;
        }
    }
    else
    {
        return false;
    }

    const long maptype = oggpack_read(&b, 4);
    if (maptype == 0)
        return true;
    if (maptype != 1 && maptype != 2)
        return false;

    // The decoder divides by this dimension when it decodes residues with a value-mapped book.
    if (dim == 0)
        return false;

    oggpack_adv(&b, 64); // minimum and delta values
    const long quantBits = oggpack_read(&b, 4) + 1;
    if (oggpack_read(&b, 1) < 0)
        return false;

    const long long values = maptype == 1 ? maptype1Values(entries, dim) : (long long)entries * dim;
    const long long bits = values * quantBits;
    const long long remaining = (long long)b.storage * 8 - oggpack_bits(&b);
    if (bits > remaining)
        return false;
    for (long long skipped = 0; skipped < bits; skipped += 24)
        oggpack_adv(&b, (int)std::min<long long>(24, bits - skipped));
    return true;
}

bool setupIsSafe(const ogg_packet& packet)
{
    if (packet.bytes < 7 || packet.packet[0] != 5 || std::memcmp(packet.packet + 1, "vorbis", 6) != 0)
        return false;

    oggpack_buffer b;
    oggpack_readinit(&b, packet.packet + 7, (int)(packet.bytes - 7));
    const long books = oggpack_read(&b, 8) + 1;
    if (books < 1)
        return false;
    for (long i = 0; i < books; ++i)
        if (!codebookIsSafe(b))
            return false;
    return true;
}

bool isVorbisIdentification(const ogg_packet& packet)
{
    return packet.bytes >= 7 && packet.packet[0] == 1 && std::memcmp(packet.packet + 1, "vorbis", 6) == 0;
}

//==============================================================================
// Reading from memory for libvorbisfile.
struct MemorySource
{
    const unsigned char* data;
    size_t size, position = 0;
};

size_t readMemory(void* destination, size_t size, size_t count, void* source)
{
    auto& s = *static_cast<MemorySource*>(source);
    if (size == 0)
        return 0;
    const size_t n = std::min(count, (s.size - s.position) / size);
    std::memcpy(destination, s.data + s.position, n * size);
    s.position += n * size;
    return n;
}

int seekMemory(void* source, ogg_int64_t offset, int whence)
{
    auto& s = *static_cast<MemorySource*>(source);
    const ogg_int64_t base = whence == SEEK_SET   ? 0
                             : whence == SEEK_CUR ? (ogg_int64_t)s.position
                                                  : (ogg_int64_t)s.size;
    const auto size = (ogg_int64_t)s.size;
    if (offset < -size || offset > size)
        return -1;
    const ogg_int64_t target = base + offset;
    if (target < 0 || target > (ogg_int64_t)s.size)
        return -1;
    s.position = (size_t)target;
    return 0;
}

long tellMemory(void* source)
{
    return (long)static_cast<MemorySource*>(source)->position;
}

struct VorbisFile
{
    OggVorbis_File file{};
    bool open = false;
    ~VorbisFile()
    {
        if (open)
            ov_clear(&file);
    }
};
} // namespace

bool vorbisHeadersAreSafe(const void* data, size_t numBytes)
{
    auto* bytes = static_cast<const unsigned char*>(data);
    if (bytes == nullptr || numBytes == 0)
        return false;

    // Every page, including any the linear walk below would step over: one hidden inside another
    // page could be found by the decoder's seeking, so such a file is refused.
    std::vector<PageSpan> pages;
    for (size_t offset = 0; offset + 27 <= numBytes; ++offset)
    {
        const auto* hit =
            static_cast<const unsigned char*>(std::memchr(bytes + offset, 'O', numBytes - offset));
        if (hit == nullptr)
            break;
        offset = (size_t)(hit - bytes);

        PageSpan span;
        if (pageAt(bytes, numBytes, offset, span))
        {
            if (!pages.empty() && span.offset < pages.back().offset + pages.back().length)
                return false;
            pages.push_back(span);
        }
    }

    // Each logical stream starts at its first page; for the Vorbis ones, the third header packet
    // is the setup.
    struct Stream
    {
        ogg_stream_state state;
        int packets = 0;
        bool vorbis = false;
    };
    std::map<long, Stream> streams;
    bool ok = true;
    for (const auto& span : pages)
    {
        ogg_page page;
        page.header = const_cast<unsigned char*>(bytes + span.offset);
        page.header_len = 27 + bytes[span.offset + 26];
        page.body = page.header + page.header_len;
        page.body_len = (long)span.length - page.header_len;

        const long serial = ogg_page_serialno(&page);
        auto found = streams.find(serial);
        if (ogg_page_bos(&page))
        {
            if (found != streams.end())
            {
                ogg_stream_clear(&found->second.state);
                streams.erase(found);
            }
            found = streams.emplace(serial, Stream{}).first;
            ogg_stream_init(&found->second.state, (int)serial);
        }
        if (found == streams.end())
            continue;

        auto& stream = found->second;
        if (stream.packets >= 3)
            continue;
        ogg_stream_pagein(&stream.state, &page);
        ogg_packet packet;
        while (ok && stream.packets < 3 && ogg_stream_packetout(&stream.state, &packet) == 1)
        {
            ++stream.packets;
            if (stream.packets == 1)
                stream.vorbis = isVorbisIdentification(packet);
            else if (stream.packets == 3 && stream.vorbis)
                ok = setupIsSafe(packet);
        }
        if (!ok)
            break;
    }

    for (auto& entry : streams)
    {
        if (entry.second.vorbis && entry.second.packets < 3)
            ok = false;
        ogg_stream_clear(&entry.second.state);
    }
    return ok;
}

double decodeVorbis(const void* data, size_t numBytes, juce::AudioBuffer<float>& out)
{
    if (!vorbisHeadersAreSafe(data, numBytes))
        return 0.0;

    MemorySource source{static_cast<const unsigned char*>(data), numBytes};
    const ov_callbacks callbacks{readMemory, seekMemory, nullptr, tellMemory};
    VorbisFile vorbis;
    if (ov_open_callbacks(&source, &vorbis.file, nullptr, 0, callbacks) != 0)
        return 0.0;
    vorbis.open = true;

    const auto* info = ov_info(&vorbis.file, -1);
    if (info == nullptr || info->channels < 1 || info->channels > maxChannels || info->rate < 1)
        return 0.0;

    const int channels = info->channels;
    const double rate = (double)info->rate;
    const auto limit = frameLimit(channels);
    const auto claimed = ov_seekable(&vorbis.file) ? (juce::int64)ov_pcm_total(&vorbis.file, -1) : -1;
    if (claimed > limit)
        return 0.0;

    DecodedFrames frames(channels, limit);
    std::vector<const float*> pointers((size_t)channels);
    juce::int64 idleCalls = 0;
    for (;;)
    {
        float** pcm = nullptr;
        int link = 0;
        const auto positionBefore = source.position;
        const long n = ov_read_float(&vorbis.file, &pcm, 4096, &link);
        if (n == 0)
            break;

        if (n == OV_HOLE || (n > 0 && pcm == nullptr))
        {
            // A gap in the data: decoding goes on while it uses up input. Each gap uses up at least
            // one page of what the decoder has buffered, so this many in a row without a read is
            // a decoder that has stopped moving.
            idleCalls = source.position == positionBefore ? idleCalls + 1 : 0;
            if (idleCalls > 1 << 16)
                return 0.0;
            continue;
        }
        if (n < 0)
            return 0.0;

        // Chained links must keep the first link's layout.
        const auto* linkInfo = ov_info(&vorbis.file, link);
        if (linkInfo == nullptr || linkInfo->channels != channels || (double)linkInfo->rate != rate)
            return 0.0;

        for (int c = 0; c < channels; ++c)
        {
            auto* samples = pcm[c];
            for (long i = 0; i < n; ++i)
                if (!std::isfinite(samples[i]))
                    samples[i] = 0.0f;
            pointers[(size_t)c] = samples;
        }
        if (!frames.append(pointers.data(), (int)n))
            return 0.0;
        idleCalls = 0;
    }

    if (frames.getNumFrames() == 0 && claimed > 0)
        return 0.0;
    return frames.finish(out, frames.getNumFrames()) ? rate : 0.0;
}
} // namespace SampleDecoder::detail
