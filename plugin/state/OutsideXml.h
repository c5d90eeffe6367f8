#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <initializer_list>
#include <optional>

// The one way outside XML (state blocks, preset files) reaches JUCE's string and XML code: as
// well-formed UTF-8 whose element nesting was counted by a plain scan first. JUCE's parser
// recurses once per level and trusts its input's byte sequences; neither holds for a damaged or
// hostile file.
namespace OutsideXml
{
// Real documents nest two levels (PARAMS > PARAM); anything near this is not ours.
inline constexpr int maxDepth = 64;

// Outside data larger than this is refused before it is read: preset files, state blocks. An
// embedded sample (at most 30 seconds) of stereo 96 kHz takes about 30 MB of text.
inline constexpr juce::int64 maxDocumentBytes = (juce::int64)256 << 20;

// The text of `numBytes` bytes when they are well-formed UTF-8 up to the first zero byte or the
// end (an optional byte order mark is dropped); nothing when a sequence is malformed, truncated,
// overlong, a surrogate or beyond U+10FFFF.
std::optional<juce::String> strictUtf8(const void* data, size_t numBytes);

// Text file contents as JUCE's file reading understands them, re-encoded safely: UTF-16 with a
// byte order mark (unpaired surrogates become U+FFFD), else strict UTF-8, else Windows-1252.
juce::String textFromFileBytes(const void* data, size_t numBytes);

// True when the document's elements nest no deeper than maxDepth and it has no construct the
// parser could expand or read differently from this scan: no DOCTYPE or other "<!" declaration,
// no '<' inside a tag or an attribute value, no unterminated comment, CDATA section or tag.
bool isWithinLimits(const juce::String& text);

// parseXML after the scan; null when refused or malformed.
std::unique_ptr<juce::XmlElement> parse(const juce::String& text);

// The XML of a plugin state block (the "VC2!" header, a byte count, UTF-8 text) as
// AudioProcessor::getXmlFromBinary reads it, but refusing malformed text and deep nesting.
std::unique_ptr<juce::XmlElement> parseStateBlock(const void* data, int sizeInBytes);

// A text file's XML: refused when larger than maxDocumentBytes, not a regular file, or unreadable.
std::unique_ptr<juce::XmlElement> parseFile(const juce::File& file);

// A document as a value tree, in which the document element's attributes named in `bulky` that
// hold the framework's base-64 text ("count.chars", MemoryBlock::toBase64Encoding) arrive as the
// bytes that text stands for (a binary var), read straight out of the document. An embedded sample
// is nearly all of a preset or state: it is never held as text, as parsed text and as bytes at
// once. A value the guards refuse (a count larger than its characters carry) arrives as an empty
// block. Invalid when the document is refused.
juce::ValueTree treeFromFile(const juce::File& file, std::initializer_list<const char*> bulky);
juce::ValueTree treeFromStateBlock(const void* data, int sizeInBytes,
                                   std::initializer_list<const char*> bulky);
} // namespace OutsideXml
