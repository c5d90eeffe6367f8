// FLAC through libFLAC's stream decoder, read front to back with no seeking. The STREAMINFO total
// only refuses a stream that could never be held and trims a longer one; memory follows the frames
// the decoder really delivers.

#include "DecodedFrames.h"
#include "SampleDecoder.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>

namespace SampleDecoder::detail
{
namespace
{
// A frame of 8 channels of 65535 32-bit samples is 2 MiB: this much input giving nothing is no
// FLAC stream that decodes.
constexpr juce::int64 maxBytesWithoutFrames = (juce::int64)16 << 20;

struct FlacContext
{
    explicit FlacContext(juce::InputStream& source, double secondsLimit)
        : in(source)
        , maxSeconds(secondsLimit)
    {
    }

    juce::InputStream& in;
    double maxSeconds;

    int channels = 0, bitsPerSample = 0;
    double sampleRate = 0.0;
    juce::int64 claimed = 0, bytesSinceFrames = 0;
    std::optional<DecodedFrames> frames;
    bool refused = false, complete = false;

    juce::int64 limitFor(int numChannels, double rate) const
    {
        auto limit = frameLimit(numChannels);
        if (maxSeconds > 0.0)
            limit = std::min(limit, (juce::int64)(maxSeconds * rate) + 1);
        return limit;
    }
};

FLAC__StreamDecoderReadStatus readCallback(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                           void* data)
{
    auto& context = *static_cast<FlacContext*>(data);
    const int wanted = (int)std::min<size_t>(*bytes, INT_MAX);
    const int got = wanted > 0 ? context.in.read(buffer, wanted) : 0;
    *bytes = (size_t)std::max(got, 0);
    context.bytesSinceFrames += (juce::int64)*bytes;
    if (*bytes == 0)
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

void metadataCallback(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* data)
{
    auto& context = *static_cast<FlacContext*>(data);
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO || context.frames)
        return;

    const auto& info = metadata->data.stream_info;
    context.channels = (int)info.channels;
    context.bitsPerSample = (int)info.bits_per_sample;
    context.sampleRate = (double)info.sample_rate;
    context.claimed = (juce::int64)std::min<FLAC__uint64>(info.total_samples, (FLAC__uint64)LLONG_MAX);

    if (context.channels < 1 || context.channels > maxChannels || context.bitsPerSample < 4 ||
        context.bitsPerSample > 32 || !(context.sampleRate > 0.0))
    {
        context.refused = true;
        return;
    }

    // A claim that could never be held is refused at once, before a single frame is decoded.
    const auto limit = context.limitFor(context.channels, context.sampleRate);
    if (context.claimed > limit)
    {
        context.refused = true;
        return;
    }
    context.frames.emplace(context.channels, limit);
}

FLAC__StreamDecoderWriteStatus writeCallback(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                             const FLAC__int32* const buffer[], void* data)
{
    auto& context = *static_cast<FlacContext*>(data);
    if (context.refused || !context.frames || (int)frame->header.channels != context.channels ||
        (int)frame->header.bits_per_sample != context.bitsPerSample)
    {
        context.refused = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }

    const int n = (int)frame->header.blocksize;
    if (!context.frames->appendFixed(buffer, n, 32 - context.bitsPerSample))
    {
        context.refused = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    context.bytesSinceFrames = 0;

    // Past the declared total nothing more is kept, so nothing more is decoded.
    if (context.claimed > 0 && context.frames->getNumFrames() >= context.claimed)
    {
        context.complete = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void errorCallback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*)
{
    // Lost sync and damaged frames: the decoder searches on, and the loop below watches progress.
}

struct DecoderDeleter
{
    void operator()(FLAC__StreamDecoder* decoder) const { FLAC__stream_decoder_delete(decoder); }
};
} // namespace

double decodeFlacStream(juce::InputStream& in, juce::AudioBuffer<float>& out, double maxSeconds)
{
    std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder(FLAC__stream_decoder_new());
    if (decoder == nullptr)
        return 0.0;

    FlacContext context(in, maxSeconds);
    if (FLAC__stream_decoder_init_stream(decoder.get(), readCallback, nullptr, nullptr, nullptr, nullptr,
                                         writeCallback, metadataCallback, errorCallback,
                                         &context) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return 0.0;

    if (!FLAC__stream_decoder_process_until_end_of_metadata(decoder.get()) || context.refused ||
        !context.frames)
        return 0.0;

    // Every step must either deliver frames or use up input; a step that does neither is counted,
    // and a decoder that keeps taking input without delivering is abandoned.
    juce::int64 idleSteps = 0;
    while (!context.complete && !context.refused)
    {
        const auto state = FLAC__stream_decoder_get_state(decoder.get());
        if (state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED)
            break;

        const auto framesBefore = context.frames->getNumFrames();
        const auto bytesBefore = context.bytesSinceFrames;
        if (!FLAC__stream_decoder_process_single(decoder.get()))
            break;

        if (context.frames->getNumFrames() == framesBefore)
        {
            if (context.bytesSinceFrames > maxBytesWithoutFrames)
                return 0.0;
            idleSteps = context.bytesSinceFrames == bytesBefore ? idleSteps + 1 : 0;
            if (idleSteps > 1 << 16)
                return 0.0;
        }
    }

    if (context.refused)
        return 0.0;

    const auto decoded = context.frames->getNumFrames();
    if (decoded == 0 && context.claimed > 0)
        return 0.0;

    const auto keep = context.claimed > 0 ? std::min(decoded, context.claimed) : decoded;
    return context.frames->finish(out, keep) ? context.sampleRate : 0.0;
}
} // namespace SampleDecoder::detail
