#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

// The sample as it travels inside states and presets: a FLAC stream, enciphered with the build's
// key, written as JUCE's MemoryBlock base-64 text ("count.chars").
namespace SampleCodec
{
// A complete 24-bit FLAC stream (level 5, no metadata) of every frame of `bufferWithGuard` except
// its last, the guard frame. Values beyond +-1 are clamped. Empty when there is no audio frame or
// no encoder could be made for this rate and channel count.
juce::MemoryBlock encodeFlac(const juce::AudioBuffer<float>& bufferWithGuard, double sampleRate);

// The longest sample that is embedded: 30 seconds at its own rate (frames besides the guard).
inline constexpr double maxEmbeddedSeconds = 30.0;

// The most frames an embedded stream at this rate can hold: 30 seconds, plus the second's worth of
// frames a rate with a fraction of a hertz may lose to the stream's whole-hertz rate.
double maxEmbeddedFrames(double sampleRate) noexcept;

// Decodes a FLAC stream held in memory into channels x (frames + 1), the last frame a zero guard.
// Returns the stream's sample rate, or 0 when the bytes are not FLAC, the stream claims or holds
// more frames than are ever embedded (maxEmbeddedFrames), or SampleDecoder refuses them (a decoder
// that stops making progress, no memory); `destination` is only replaced on success.
double decodeFlac(const void* data, size_t numBytes, juce::AudioBuffer<float>& destination);
double decodeFlac(const juce::MemoryBlock& flac, juce::AudioBuffer<float>& destination);

// Blowfish with the build's key, 8-byte groups without chaining, padded with 1 to 8 bytes that
// each hold the pad count.
void encipher(juce::MemoryBlock& block);

// Reverses encipher and strips the padding. Returns false when the block is not a whole number
// of groups (it is then left untouched) or its padding is invalid (it is then deciphered but
// keeps its length), which is what BlowFish::decrypt(MemoryBlock&) leaves behind.
bool decipher(juce::MemoryBlock& block);

// MemoryBlock::toBase64Encoding: decimal byte count, '.', then 6 bits per character.
juce::String toText(const juce::MemoryBlock& block);

// MemoryBlock::fromBase64Encoding, guarded: text without '.', a count that is not a plain
// decimal number, or a count larger than the characters can carry is refused, as is a count
// that cannot be allocated.
bool fromText(const juce::String& text, juce::MemoryBlock& block);

// FLAC bytes -> the "sampleDataEnc" text (encipher, then text). Empty for an empty block.
juce::String flacToEncipheredText(const juce::MemoryBlock& flac);

// A sample buffer with its guard frame -> the "sampleDataEnc" text; empty when it cannot be encoded.
juce::String encodeSampleText(const juce::AudioBuffer<float>& bufferWithGuard, double sampleRate);

// "sampleDataEnc" text -> FLAC bytes. True when the text was accepted; the block is then
// deciphered as far as BlowFish::decrypt would, whatever the padding held, and decoding decides.
bool flacFromEncipheredText(const juce::String& text, juce::MemoryBlock& flac);

// The older plain "sampleData" text -> FLAC bytes. True when the text was accepted.
bool flacFromPlainText(const juce::String& text, juce::MemoryBlock& flac);

// The same from a property as a tree read from outside holds it: the text, or the bytes it stands
// for (OutsideXml::treeFromFile). Bytes are taken when there are any.
bool flacFromEnciphered(const juce::var& property, juce::MemoryBlock& flac);
bool flacFromPlain(const juce::var& property, juce::MemoryBlock& flac);
} // namespace SampleCodec
