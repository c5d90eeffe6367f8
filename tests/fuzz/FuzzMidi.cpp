// processBlock as a host drives it: any sample rate, blocks of any size up to the prepared one,
// any MIDI (notes, wheel, the controllers the instrument answers, bank and program changes) and
// any parameter value a host's automation can send, NaN and infinities included.

#include "FuzzSupport.h"
#include "MidiScript.h"

#include <cstring>

namespace
{
// What one input may cost at most, whatever its length: the blocks it renders.
constexpr int maxFramesPerInput = 1 << 15;
constexpr int maxBlocksPerInput = 512;

struct PendingEvent
{
    std::uint8_t bytes[3];
    int position;
};

float parameterValue(int kind, std::uint32_t bits)
{
    switch (kind % 3)
    {
        case 0:
        {
            float value;
            std::memcpy(&value, &bits, sizeof(value));
            return value;
        }
        case 1:
            return (float)(bits & 0xff) / 255.0f;
        default:
            return MidiScript::specialValues[(bits & 0xff) % MidiScript::specialValues.size()];
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::initialise(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static FuzzSupport::Instrument instrument;
    using namespace MidiScript;

    Reader in(data, size);
    const double rate = sampleRates[in.u8() % sampleRates.size()];
    const int channels = 1 + (in.u8() & 1);
    const int prepared = 1 + in.u16() % maxBlockSize;
    auto& p = instrument.fresh(rate, prepared, channels);

    const auto parameters = p.getParameters();
    std::vector<PendingEvent> pending;
    juce::AudioBuffer<float> block(channels, prepared);
    juce::MidiBuffer midi;
    midi.ensureSize(4096);

    int frames = 0, blocks = 0;
    bool messageThreadDue = false;

    auto render = [&](int length)
    {
        block.setSize(channels, length, false, false, true);
        midi.clear();
        for (const auto& e : pending)
            midi.addEvent(e.bytes, 3, e.position % (length + 1));
        pending.clear();

        instrument.renderBlock(block, midi, "midi");
        frames += length;
        ++blocks;

        // Program changes and preset steps are carried out on the message thread, between blocks.
        if (messageThreadDue)
        {
            p.handleAsyncUpdate();
            messageThreadDue = false;
        }
    };

    while (!in.exhausted() && frames < maxFramesPerInput && blocks < maxBlocksPerInput)
    {
        auto queue = [&](int status, int d1, int d2, int position)
        {
            if (pending.size() < 256)
                pending.push_back({{(std::uint8_t)status, (std::uint8_t)d1, (std::uint8_t)d2}, position});
        };

        switch (in.u8() % numOps)
        {
            case rawEvent:
            {
                const int status = in.u8(), d1 = in.u8(), d2 = in.u8();
                queue(status, d1, d2, in.u16());
                messageThreadDue = true;
                break;
            }
            case noteOn:
            {
                const int note = in.u8() & 0x7f, velocity = in.u8() & 0x7f;
                queue(0x90, note, velocity, in.u16());
                break;
            }
            case noteOff:
            {
                const int note = in.u8() & 0x7f;
                queue(0x80, note, 0, in.u16());
                break;
            }
            case controller:
            {
                const int which = in.u8();
                const int number =
                    which < (int)controllers.size() ? controllers[(size_t)which] : (which - 10) & 0x7f;
                const int value = in.u8() & 0x7f;
                queue(0xb0, number, value, in.u16());
                messageThreadDue = true;
                break;
            }
            case program:
            {
                const int msb = in.u8() & 0x7f, lsb = in.u8() & 0x7f, number = in.u8() & 0x7f;
                const int position = in.u16();
                queue(0xb0, 0, msb, position);
                queue(0xb0, 32, lsb, position);
                queue(0xc0, number, 0, position);
                messageThreadDue = true;
                break;
            }
            case pitchWheel:
            {
                const int value = in.u16() & 0x3fff;
                queue(0xe0, value & 0x7f, value >> 7, in.u16());
                break;
            }
            case parameter:
            {
                const int index = in.u8() % parameters.size();
                const int kind = in.u8();
                // As a host's automation sets it, between blocks.
                parameters[index]->setValue(parameterValue(kind, in.u32()));
                break;
            }
            case renderBlock:
            default:
                render(in.u16() % (prepared + 1));
                break;
        }
    }

    // Whatever is still queued, then a tail that lets every release and effect ring on.
    render(prepared);
    for (int tail = 0, n = 0; tail < 4096 && n < 64; tail += prepared, ++n)
        render(prepared);
    return 0;
}
