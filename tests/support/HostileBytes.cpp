/*
 * Builds WAV, RF64, AIFF, XML, FLAC and Ogg Vorbis data in memory, with size and count fields that
 * can disagree with the content. The RIFF-style builders nest: a body is filled first, then
 * wrapped with its id and size, then joined into the file, so that outer sizes come from finished
 * bytes. The Vorbis builder packs its packets bit by bit with libogg and lets the same library
 * frame them into pages.
 */
#include "HostileBytes.h"

#include "state/SampleCodec.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <ogg/ogg.h>

#include <cmath>

namespace HostileBytes
{
juce::MemoryBlock riffChunk(const char* id, const juce::MemoryBlock& body, juce::int64 claimed)
{
    Bytes b;
    // A negative claim means the true size. The parameter is 64 bits wide so that 0xffffffff stays
    // a real claim instead of turning into -1.
    b.text(id).le32((juce::uint32)(claimed < 0 ? (juce::int64)body.getSize() : claimed)).append(body);
    // The pad byte is left out of the size field: a 3-byte body states 3 but makes a 12-byte chunk
    // with its id and size.
    if (body.getSize() & 1)
        b.u8(0);
    return b.block;
}

juce::MemoryBlock wavFile(std::initializer_list<juce::MemoryBlock> chunks)
{
    Bytes body;
    body.text("WAVE");
    for (const auto& c : chunks)
        body.append(c);
    Bytes file;
    // This size covers "WAVE" and the chunks as they really are, pad bytes included, even when a
    // chunk inside claims something else.
    file.text("RIFF").le32((juce::uint32)body.block.getSize()).append(body.block);
    return file.block;
}

juce::MemoryBlock fmtPcm(int channels, int rate, int bits, int tag, int bytesPerSecond)
{
    Bytes b;
    b.le16(tag).le16(channels).le32((juce::uint32)rate);
    // Mono 16-bit at 44100 Hz derives 88200 bytes per second; an argument of zero or more replaces
    // that, while the frame size below stays derived.
    b.le32((juce::uint32)(bytesPerSecond >= 0 ? bytesPerSecond : rate * channels * bits / 8));
    b.le16(channels * bits / 8).le16(bits);
    return riffChunk("fmt ", b.block);
}

juce::MemoryBlock fmtExtensible(int channels, int rate, int bits, juce::uint32 channelMask)
{
    Bytes b;
    b.le16(0xfffe).le16(channels).le32((juce::uint32)rate).le32((juce::uint32)(rate * channels * bits / 8));
    // The 22 counts the extension bytes that follow: 2 for the valid bits, 4 for the channel mask
    // and 16 for the GUID.
    b.le16(channels * bits / 8).le16(bits).le16(22).le16(bits).le32(channelMask);
    const juce::uint8 pcmGuid[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71};
    b.raw(pcmGuid, 16);
    return riffChunk("fmt ", b.block);
}

juce::MemoryBlock tone16(int frames, bool bigEndian)
{
    Bytes b;
    for (int i = 0; i < frames; ++i)
    {
        // A period is 100 frames, so frame 25 holds 12000 and frame 75 holds -12000.
        const int v = (int)std::lround(12000.0 * std::sin(2.0 * juce::MathConstants<double>::pi * i / 100.0));
        bigEndian ? b.be16(v) : b.le16(v);
    }
    return b.block;
}

juce::MemoryBlock rf64Claiming(int soundFrames)
{
    Bytes ds64;
    // 64-bit sizes are written low half first, so 0xffffffff followed by 0xff reads as 2^40 - 1,
    // for the file and again for the data. The sample count and table length are zero.
    ds64.le32(0xffffffff).le32(0xff).le32(0xffffffff).le32(0xff).le32(0).le32(0).le32(0);
    Bytes rf64;
    rf64.text("RF64").le32(0xffffffff).text("WAVE").append(riffChunk("ds64", ds64.block));
    // In RF64 a 32-bit size of 0xffffffff sends the reader to the "ds64" chunk, which therefore
    // has to come before "data".
    rf64.append(fmtPcm(1, 44100, 16)).append(riffChunk("data", tone16(soundFrames), 0xffffffff));
    return rf64.block;
}

juce::MemoryBlock aiffClaiming(int channels, juce::uint32 claimedFrames, int soundFrames)
{
    Bytes comm;
    comm.be16(channels).be32(claimedFrames).be16(16);
    // AIFF stores the sample rate as an 80-bit extended float, hence ten bytes.
    const juce::uint8 rate44100[10] = {0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0};
    comm.raw(rate44100, 10);
    Bytes chunks;
    chunks.text("AIFF").text("COMM").be32((juce::uint32)comm.block.getSize()).append(comm.block);
    if (soundFrames > 0)
    {
        const auto sound = tone16(soundFrames, true);
        // The extra 8 bytes are the offset and block size fields ahead of the samples: 100 frames
        // give 200 + 8 = 208.
        chunks.text("SSND").be32((juce::uint32)sound.getSize() + 8).be32(0).be32(0).append(sound);
    }
    Bytes file;
    file.text("FORM").be32((juce::uint32)chunks.block.getSize()).append(chunks.block);
    return file.block;
}

juce::MemoryBlock deepXml(int depth)
{
    Bytes b;
    b.text("<?xml version=\"1.0\"?>");
    for (int i = 0; i < depth; ++i)
        b.text("<BEXT>");
    for (int i = 0; i < depth; ++i)
        b.text("</BEXT>");
    return b.block;
}

juce::MemoryBlock flacOf(int frames, double rate)
{
    // The buffer is one frame longer than the tone; the loop does not reach that frame, so it
    // keeps the zero from clear().
    juce::AudioBuffer<float> audio(1, frames + 1);
    audio.clear();
    for (int i = 0; i < frames; ++i)
        audio.setSample(0, i, 0.4f * std::sin(2.0f * juce::MathConstants<float>::pi * (float)i / 100.0f));
    return SampleCodec::encodeFlac(audio, rate);
}

bool claimFlacTotal(juce::MemoryBlock& flac, juce::uint64 total)
{
    auto* b = static_cast<juce::uint8*>(flac.getData());
    // The count ends at byte 25: 4 bytes of marker, 4 of block header, then the first 18 of
    // STREAMINFO, which FLAC requires to be the first block.
    if (flac.getSize() < 26 || std::memcmp(b, "fLaC", 4) != 0)
        return false;
    // The upper four bits belong to the sample depth and must survive. A total of 0x123456789 puts
    // 1 in the low four bits here and 23 45 67 89 (hex) in the next four bytes; bits above the
    // 36th are dropped.
    b[21] = (juce::uint8)((b[21] & 0xf0) | ((total >> 32) & 0x0f));
    for (int i = 0; i < 4; ++i)
        b[22 + i] = (juce::uint8)(total >> (8 * (3 - i)));
    return true;
}

//==============================================================================
juce::MemoryBlock vorbisStream(int stageDim, const juce::MemoryBlock& hidden)
{
    // Runs `write` on a fresh bit buffer and returns the bits rounded up to whole bytes. The copy
    // must be made before oggpack_writeclear frees the buffer.
    auto packet = [](auto&& write)
    {
        oggpack_buffer b;
        oggpack_writeinit(&b);
        write(b);
        juce::MemoryBlock bytes(oggpack_get_buffer(&b), (size_t)oggpack_bytes(&b));
        oggpack_writeclear(&b);
        return bytes;
    };
    auto header = [](oggpack_buffer& b, int type)
    {
        oggpack_write(&b, (unsigned long)type, 8);
        for (const char c : juce::String("vorbis").toStdString())
            oggpack_write(&b, (unsigned long)c, 8);
    };

    const auto identification = packet(
        [&](oggpack_buffer& b)
        {
            header(b, 1);
            oggpack_write(&b, 0, 32);     // version
            oggpack_write(&b, 1, 8);      // channels
            oggpack_write(&b, 44100, 32); // rate
            for (int i = 0; i < 3; ++i)
                oggpack_write(&b, 0, 32); // bitrates
            oggpack_write(&b, 8, 4);      // 256-sample blocks, short and long
            oggpack_write(&b, 8, 4);
            // The framing bit, which must be set for a decoder to accept the header.
            oggpack_write(&b, 1, 1);
        });
    const auto comments = packet(
        [&](oggpack_buffer& b)
        {
            header(b, 3);
            oggpack_write(&b, 0, 32);
            oggpack_write(&b, 0, 32);
            oggpack_write(&b, 1, 1);
        });
    const auto setup = packet(
        [&](oggpack_buffer& b)
        {
            header(b, 5);
            // Many Vorbis counts and sizes are stored minus one, here and below: 1 means two
            // codebooks, 0 a single floor, and 7 a partition of 8 values.
            oggpack_write(&b, 1, 8); // two codebooks
            auto codebook = [&](int dim, int maptype)
            {
                oggpack_write(&b, 0x564342, 24);
                oggpack_write(&b, (unsigned long)dim, 16);
                oggpack_write(&b, 2, 24); // entries
                oggpack_write(&b, 0, 1);  // unordered
                oggpack_write(&b, 0, 1);  // not sparse
                oggpack_write(&b, 0, 5);  // both codewords one bit long
                oggpack_write(&b, 0, 5);
                oggpack_write(&b, (unsigned long)maptype, 4);
                if (maptype == 2)
                {
                    oggpack_write(&b, 0, 32); // minimum
                    oggpack_write(&b, 0, 32); // delta
                    oggpack_write(&b, 0, 4);  // one bit per value
                    oggpack_write(&b, 0, 1);
                    // Map type 2 stores one value per entry and dimension, so two entries need 2 *
                    // dim values. A dimension of 0 writes none.
                    for (int v = 0; v < 2 * dim; ++v)
                        oggpack_write(&b, 0, 1);
                }
            };
            codebook(1, 0);        // the residue's partition book
            codebook(stageDim, 2); // its stage book
            oggpack_write(&b, 0, 6);
            oggpack_write(&b, 0, 16); // time domain placeholder
            oggpack_write(&b, 0, 6);
            oggpack_write(&b, 1, 16); // floor type 1: no partitions, multiplier 1, 8 range bits
            oggpack_write(&b, 0, 5);
            oggpack_write(&b, 0, 2);
            oggpack_write(&b, 8, 4);
            oggpack_write(&b, 0, 6);
            oggpack_write(&b, 0, 16);   // residue type 0
            oggpack_write(&b, 0, 24);   // begin
            // A 256-sample block has 128 spectral values, so this range covers them all, as 16
            // partitions of 8.
            oggpack_write(&b, 128, 24); // end
            oggpack_write(&b, 7, 24);   // partitions of 8 values
            oggpack_write(&b, 1, 6);    // two partition classes
            oggpack_write(&b, 0, 8);    // partition book
            for (int p = 0; p < 2; ++p)
            {
                oggpack_write(&b, 1, 3); // first stage only
                oggpack_write(&b, 0, 1);
            }
            oggpack_write(&b, 1, 8); // stage books
            oggpack_write(&b, 1, 8);
            oggpack_write(&b, 0, 6);
            oggpack_write(&b, 0, 16); // mapping type 0: one submap, no coupling
            oggpack_write(&b, 0, 1);
            oggpack_write(&b, 0, 1);
            oggpack_write(&b, 0, 2);
            oggpack_write(&b, 0, 8);
            oggpack_write(&b, 0, 8);
            oggpack_write(&b, 0, 8);
            oggpack_write(&b, 0, 6); // one mode: short blocks, mapping 0
            oggpack_write(&b, 0, 1);
            oggpack_write(&b, 0, 16);
            oggpack_write(&b, 0, 16);
            oggpack_write(&b, 0, 8);
            oggpack_write(&b, 1, 1);
        });
    const auto audio = packet(
        [&](oggpack_buffer& b)
        {
            oggpack_write(&b, 0, 1);   // audio
            oggpack_write(&b, 1, 1);   // the floor is used
            oggpack_write(&b, 100, 8); // its two end points
            oggpack_write(&b, 100, 8);
            // 256 zero bits, each a valid one-bit codeword. With stageDim 1 the decoder needs 16
            // for the partition classes and 16 * 8 for the values, 144 in all, so it stops before
            // the end of the packet.
            for (int i = 0; i < 8; ++i)
                oggpack_write(&b, 0, 32); // partition and residue codewords
        });

    juce::MemoryBlock out;
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1234);
    auto flush = [&]
    {
        ogg_page page;
        // Each call yields at most one page, so the loop runs until nothing is pending.
        while (ogg_stream_flush(&stream, &page) != 0)
        {
            out.append(page.header, (size_t)page.header_len);
            out.append(page.body, (size_t)page.body_len);
        }
    };
    auto put = [&](const juce::MemoryBlock& bytes, long number, ogg_int64_t granule, bool first, bool last)
    {
        ogg_packet p{};
        // The cast only satisfies libogg's non-const field: ogg_stream_packetin copies the bytes,
        // so the block need not outlive the call.
        p.packet = static_cast<unsigned char*>(const_cast<void*>(bytes.getData()));
        p.bytes = (long)bytes.getSize();
        p.b_o_s = first ? 1 : 0;
        p.e_o_s = last ? 1 : 0;
        p.granulepos = granule;
        p.packetno = number;
        ogg_stream_packetin(&stream, &p);
    };
    put(identification, 0, 0, true, false);
    // Ogg Vorbis wants the identification header alone on the first page, and audio starting on a
    // fresh page after the other two headers, hence a flush at both points.
    flush();
    put(comments, 1, 0, false, false);
    put(setup, 2, 0, false, false);
    flush();
    auto carrying = audio;
    carrying.append(hidden.getData(), hidden.getSize());
    // The first audio packet yields no samples because it has nothing to overlap with; each later
    // one adds 128, so the last granule position is 15 * 128 = 1920.
    for (int i = 0; i < 16; ++i)
        put(i == 1 ? carrying : audio, 3 + i, (ogg_int64_t)i * 128, false, i == 15);
    flush();
    ogg_stream_clear(&stream);
    return out;
}
} // namespace HostileBytes
