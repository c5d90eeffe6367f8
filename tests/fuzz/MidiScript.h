#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <cstdint>

// The MIDI fuzzer's input: a host session written as bytes. A header picks the sample rate, the
// output channels and the prepared block size; then each command queues a MIDI event for the
// next block, sets a parameter as a host's automation would, or renders a block of a given size
// with the events queued so far. The corpus maker writes sessions in the same form.
namespace MidiScript
{
inline constexpr std::array<double, 12> sampleRates{8000.0,  11025.0, 16000.0, 22050.0,  32000.0,  44100.0,
                                                    48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 384000.0};
inline constexpr int maxBlockSize = 4096;

// Controllers the instrument answers, tried more often than the rest.
inline constexpr std::array<int, 10> controllers{0, 1, 7, 32, 64, 116, 117, 120, 121, 123};

enum Op : std::uint8_t
{
    rawEvent = 0,    // status, data 1, data 2, position (u16): any bytes a host may pass on
    noteOn = 1,      // note, velocity, position
    noteOff = 2,     // note, position
    controller = 3,  // which (an index into `controllers`, or a number from 10 up less 10), value, position
    program = 4,     // bank MSB, bank LSB, program, position
    pitchWheel = 5,  // 14-bit value (u16), position
    parameter = 6,   // parameter index, kind, 4 value bytes (see parameterValue)
    renderBlock = 7, // block length (u16, modulo the prepared size + 1)
    numOps = 8
};

// Values a host's automation might send that are not plain positions.
inline constexpr std::array<float, 8> specialValues{std::numeric_limits<float>::quiet_NaN(),
                                                    std::numeric_limits<float>::infinity(),
                                                    -std::numeric_limits<float>::infinity(),
                                                    -0.0f,
                                                    1.0e30f,
                                                    -1.0e30f,
                                                    1.5f,
                                                    1.0e-40f};

// Reads bytes from the front; past the end every read is 0.
class Reader
{
public:
    Reader(const std::uint8_t* d, size_t n)
        : data(d)
        , size(n)
    {
    }

    bool exhausted() const { return pos >= size; }
    std::uint8_t u8() { return pos < size ? data[pos++] : 0; }
    std::uint16_t u16()
    {
        const int lo = u8();
        return (std::uint16_t)(lo | (u8() << 8));
    }
    std::uint32_t u32()
    {
        const std::uint32_t lo = u16();
        return lo | ((std::uint32_t)u16() << 16);
    }

private:
    const std::uint8_t* data;
    size_t size, pos = 0;
};

// Writes a session; each call appends one command.
class Writer
{
public:
    Writer(int rateIndex, int channels, int blockSize)
    {
        u8(rateIndex);
        u8(channels - 1);
        u16(blockSize - 1);
    }

    Writer& raw(int status, int d1, int d2, int position)
    {
        return u8(rawEvent).u8(status).u8(d1).u8(d2).u16(position);
    }
    Writer& on(int note, int velocity, int position)
    {
        return u8(noteOn).u8(note).u8(velocity).u16(position);
    }
    Writer& off(int note, int position) { return u8(noteOff).u8(note).u16(position); }
    Writer& cc(int number, int value, int position)
    {
        int which = 10 + number;
        for (size_t i = 0; i < controllers.size(); ++i)
            if (controllers[i] == number)
                which = (int)i;
        return u8(controller).u8(which).u8(value).u16(position);
    }
    Writer& programChange(int msb, int lsb, int number, int position)
    {
        return u8(program).u8(msb).u8(lsb).u8(number).u16(position);
    }
    Writer& wheel(int value, int position) { return u8(pitchWheel).u16(value).u16(position); }
    // kind 0: the four bytes are a float's bits; 1: the first byte / 255; 2: specialValues[first byte].
    Writer& param(int index, int kind, std::uint32_t value)
    {
        return u8(parameter).u8(index).u8(kind).u32(value);
    }
    Writer& render(int length) { return u8(renderBlock).u16(length); }

    const juce::MemoryBlock& bytes() const { return block; }

private:
    Writer& u8(int v)
    {
        const auto b = (std::uint8_t)v;
        block.append(&b, 1);
        return *this;
    }
    Writer& u16(int v) { return u8(v & 0xff).u8((v >> 8) & 0xff); }
    Writer& u32(std::uint32_t v) { return u16((int)(v & 0xffff)).u16((int)(v >> 16)); }

    juce::MemoryBlock block;
};
} // namespace MidiScript
