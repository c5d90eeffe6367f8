#include "OutsideXml.h"

#include "io/OutsideFile.h"

#include <array>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace OutsideXml
{
namespace
{
using Byte = unsigned char;

// Does no checking of its own: callers pass only bytes that sequenceLength accepted or appendUtf8
// produced.
juce::String stringFromValidUtf8(const char* begin, const char* end)
{
    if (begin == end)
        return {};
    return juce::String(juce::CharPointer_UTF8(begin), juce::CharPointer_UTF8(end));
}

// Encodes one code point in the shortest form; U+20AC becomes e2 82 ac. Surrogates are not caught
// here, so fromUtf16 replaces unpaired ones before calling.
void appendUtf8(std::string& out, juce::uint32 c)
{
    if (c < 0x80)
    {
        out += (char)c;
    }
    else if (c < 0x800)
    {
        out += (char)(0xc0 | (c >> 6));
        out += (char)(0x80 | (c & 0x3f));
    }
    else if (c < 0x10000)
    {
        out += (char)(0xe0 | (c >> 12));
        out += (char)(0x80 | ((c >> 6) & 0x3f));
        out += (char)(0x80 | (c & 0x3f));
    }
    else
    {
        out += (char)(0xf0 | (c >> 18));
        out += (char)(0x80 | ((c >> 12) & 0x3f));
        out += (char)(0x80 | ((c >> 6) & 0x3f));
        out += (char)(0x80 | (c & 0x3f));
    }
}

// The length of the well-formed sequence at `p` (at most `available` bytes), or 0.
size_t sequenceLength(const Byte* p, size_t available)
{
    // Reads the first byte unchecked, so `available` must be at least 1.
    const Byte b = p[0];
    if (b < 0x80)
        return 1;

    size_t length = 0;
    Byte low = 0x80, high = 0xbf; // the allowed range of the second byte
    // Lead bytes c0 and c1 could only start overlong forms, so the range begins at c2. ed has to
    // be tested before the general e1 to ef case, which would otherwise take it and let surrogates
    // through.
    if (b >= 0xc2 && b <= 0xdf)
        length = 2;
    else if (b == 0xe0)
        length = 3, low = 0xa0; // no overlong forms
    else if (b == 0xed)
        length = 3, high = 0x9f; // no surrogates
    else if (b >= 0xe1 && b <= 0xef)
        length = 3;
    else if (b == 0xf0)
        length = 4, low = 0x90;
    else if (b == 0xf4)
        length = 4, high = 0x8f; // nothing beyond U+10FFFF
    else if (b >= 0xf1 && b <= 0xf3)
        length = 4;
    else
        return 0;

    // The length test comes first: it keeps p[1] and the bytes after it inside the buffer when a
    // sequence is cut off at the end.
    if (length > available || p[1] < low || p[1] > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if ((p[i] & 0xc0) != 0x80)
            return 0;
    return length;
}

juce::String fromUtf16(const Byte* data, size_t numBytes, bool bigEndian)
{
    std::string out;
    out.reserve(numBytes);
    // An odd last byte is dropped.
    const size_t units = numBytes / 2;
    auto unit = [&](size_t i) -> juce::uint32
    {
        const Byte a = data[2 * i], b = data[2 * i + 1];
        return bigEndian ? (juce::uint32)((a << 8) | b) : (juce::uint32)((b << 8) | a);
    };

    for (size_t i = 0; i < units; ++i)
    {
        auto c = unit(i);
        if (c == 0)
            break;
        // A high surrogate followed by a low one makes one character, and ++i uses up the second
        // unit: d83d de00 gives 0x10000 + (0x3d << 10) + 0x200 = 0x1f600. A surrogate without its
        // partner becomes U+FFFD in the next branch.
        if (c >= 0xd800 && c <= 0xdbff && i + 1 < units && unit(i + 1) >= 0xdc00 && unit(i + 1) <= 0xdfff)
            c = 0x10000 + ((c - 0xd800) << 10) + (unit(++i) - 0xdc00);
        else if (c >= 0xd800 && c <= 0xdfff)
            c = 0xfffd;
        appendUtf8(out, c);
    }
    return stringFromValidUtf8(out.data(), out.data() + out.size());
}

juce::String fromWindows1252(const Byte* data, size_t numBytes)
{
    std::string out;
    out.reserve(numBytes * 2);
    for (size_t i = 0; i < numBytes && data[i] != 0; ++i)
        appendUtf8(out,
                   (juce::uint32)juce::CharacterFunctions::getUnicodeCharFromWindows1252Codepage(data[i]));
    return stringFromValidUtf8(out.data(), out.data() + out.size());
}

bool startsWith(const char* p, const char* end, const char* literal)
{
    const auto n = std::strlen(literal);
    return (size_t)(end - p) >= n && std::memcmp(p, literal, n) == 0;
}

// The position just past `terminator` at or after `p`, or null when it never comes.
const char* skipPast(const char* p, const char* end, const char* terminator)
{
    const auto n = std::strlen(terminator);
    // Needs p <= end. Stopping once fewer than n bytes remain keeps memcmp inside the text.
    for (; (size_t)(end - p) >= n; ++p)
        if (std::memcmp(p, terminator, n) == 0)
            return p + n;
    return nullptr;
}
} // namespace

namespace
{
// The end of the well-formed UTF-8 up to the first zero byte or the end, or nothing.
std::optional<size_t> strictUtf8End(const unsigned char* bytes, size_t start, size_t numBytes)
{
    size_t i = start;
    while (i < numBytes && bytes[i] != 0)
    {
        const auto length = sequenceLength(bytes + i, numBytes - i);
        if (length == 0)
            return std::nullopt;
        i += length;
    }
    return i;
}
} // namespace

std::optional<juce::String> strictUtf8(const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return juce::String();

    auto* bytes = static_cast<const Byte*>(data);
    size_t start = 0;
    if (numBytes >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf)
        start = 3;

    const auto end = strictUtf8End(bytes, start, numBytes);
    if (!end)
        return std::nullopt;

    auto* text = static_cast<const char*>(data);
    return stringFromValidUtf8(text + start, text + *end);
}

juce::String textFromFileBytes(const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return {};

    auto* bytes = static_cast<const Byte*>(data);
    // Neither fe nor ff can occur in UTF-8, so this test cannot claim a valid UTF-8 file.
    if (numBytes >= 2 && ((bytes[0] == 0xfe && bytes[1] == 0xff) || (bytes[0] == 0xff && bytes[1] == 0xfe)))
        return fromUtf16(bytes + 2, numBytes - 2, bytes[0] == 0xfe);

    // Tried before Windows-1252, which has no malformed sequences to reject and would read the
    // UTF-8 bytes c3 a9 as two characters instead of one.
    if (auto text = strictUtf8(data, numBytes))
        return *text;

    return fromWindows1252(bytes, numBytes);
}

// Walks the markup once without building anything, counting open elements: in <a><b/></a> the
// depth goes 1, 1, 0. Tag names are not compared, nor is the depth required to be 0 at the end;
// that is left to the parser. Scanning by bytes works because every byte of a multi-byte UTF-8
// character is 0x80 or above and so never looks like markup.
bool isWithinLimits(const juce::String& text)
{
    const char* p = text.toRawUTF8();
    const char* const end = p + text.getNumBytesAsUTF8();
    int depth = 0;

    while (p < end)
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }

        // Comments and CDATA have to be tested before the plain "<!" below, which refuses
        // everything else that starts that way. The search begins past the opener, so "<!-->" does
        // not close itself.
        if (startsWith(p, end, "<!--"))
        {
            p = skipPast(p + 4, end, "-->");
        }
        else if (startsWith(p, end, "<![CDATA["))
        {
            p = skipPast(p + 9, end, "]]>");
        }
        else if (startsWith(p, end, "<?"))
        {
            // Inside an element the parser can step over a processing instruction and back again
            // for ever (one followed by text); only the prolog has any.
            if (depth > 0)
                return false;
            p = skipPast(p + 2, end, "?>");
        }
        else if (startsWith(p, end, "<!"))
        {
            return false; // DOCTYPE and entity declarations: the parser would expand them
        }
        else if (startsWith(p, end, "</"))
        {
            // The parser closes the innermost element at any end tag, up to the next '>'.
            if (--depth < 0)
                return false;
            p = skipPast(p + 2, end, ">");
        }
        else
        {
            // A start tag: up to the first '>' outside quotes, empty when it ends in "/>".
            char quote = 0;
            const char* q = p + 1;
            for (; q < end; ++q)
            {
                const char c = *q;
                // Refused inside quotes as well, where XML requires it to be escaped.
                if (c == '<')
                    return false;
                if (quote != 0)
                {
                    if (c == quote)
                        quote = 0;
                }
                else if (c == '"' || c == '\'')
                {
                    quote = c;
                }
                else if (c == '>')
                {
                    break;
                }
            }
            if (q == end)
                return false;

            // The order matters: a tag ending in "/>" skips the increment, so empty elements do
            // not add to the depth. Exactly maxDepth open elements are still accepted.
            if (q[-1] != '/' && ++depth > maxDepth)
                return false;
            p = q + 1;
        }

        // skipPast found no terminator. This has to be caught before the loop condition compares p
        // and the next pass reads through it.
        if (p == nullptr)
            return false;
    }

    return true;
}

std::unique_ptr<juce::XmlElement> parse(const juce::String& text)
{
    if (text.isEmpty() || !isWithinLimits(text))
        return nullptr;
    return juce::parseXML(text);
}

std::unique_ptr<juce::XmlElement> parseStateBlock(const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356; // "VC2!"
    // The block is a 4-byte magic number, a 4-byte length and then the text. The size is tested
    // before either number is read, and a negative size fails the same test.
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt(data) != magic)
        return nullptr;

    const auto length = (juce::int64)juce::ByteOrder::littleEndianInt(juce::addBytesToPointer(data, 4));
    // The smaller of the stated length and what is really there: 108 bytes stating 500 give 100,
    // and stating 40 they give 40 with the rest ignored.
    const auto available = juce::jmin((juce::int64)sizeInBytes - 8, length);
    if (available <= 0 || available > maxDocumentBytes)
        return nullptr;

    const auto text = strictUtf8(juce::addBytesToPointer(data, 8), (size_t)available);
    if (!text)
        return nullptr;
    return parse(*text);
}

std::unique_ptr<juce::XmlElement> parseFile(const juce::File& file)
{
    try
    {
        juce::MemoryBlock bytes;
        if (!OutsideFile::readAll(file, maxDocumentBytes, bytes) || bytes.isEmpty())
            return nullptr;
        auto text = textFromFileBytes(bytes.getData(), bytes.getSize());
        bytes.reset();
        return parse(text);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

namespace
{
// Where one attribute of the document element lies in the text.
struct AttributeSpan
{
    juce::String name;
    size_t start = 0, end = 0;           // the whole `name="value"`
    size_t valueStart = 0, valueEnd = 0; // inside the quotes
};

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The attributes of the document element, or nothing when the text does not start the plain way
// (prolog, comments, then the element): the caller then leaves the text as it is.
std::optional<std::vector<AttributeSpan>> rootAttributes(const char* text, size_t size)
{
    size_t i = 0;
    for (;;)
    {
        while (i < size && isSpace(text[i]))
            ++i;
        if (size - i >= 4 && std::memcmp(text + i, "<!--", 4) == 0)
        {
            const auto* close = skipPast(text + i + 4, text + size, "-->");
            if (close == nullptr)
                return std::nullopt;
            i = (size_t)(close - text);
        }
        else if (size - i >= 2 && std::memcmp(text + i, "<?", 2) == 0)
        {
            const auto* close = skipPast(text + i + 2, text + size, "?>");
            if (close == nullptr)
                return std::nullopt;
            i = (size_t)(close - text);
        }
        else
        {
            break;
        }
    }
    if (i >= size || text[i] != '<')
        return std::nullopt;

    ++i;
    while (i < size && !isSpace(text[i]) && text[i] != '>' && text[i] != '/')
        ++i;

    std::vector<AttributeSpan> spans;
    for (;;)
    {
        while (i < size && isSpace(text[i]))
            ++i;
        if (i >= size)
            return std::nullopt;
        if (text[i] == '>' || text[i] == '/')
            return spans;

        AttributeSpan span;
        span.start = i;
        while (i < size && !isSpace(text[i]) && text[i] != '=' && text[i] != '>' && text[i] != '/')
            ++i;
        span.name = juce::String(juce::CharPointer_UTF8(text + span.start), juce::CharPointer_UTF8(text + i));
        while (i < size && isSpace(text[i]))
            ++i;
        if (i >= size || text[i] != '=')
            return std::nullopt;
        ++i;
        while (i < size && isSpace(text[i]))
            ++i;
        if (i >= size || (text[i] != '"' && text[i] != '\''))
            return std::nullopt;
        const char quote = text[i++];
        const auto* close = static_cast<const char*>(std::memchr(text + i, quote, size - i));
        if (close == nullptr)
            return std::nullopt;
        span.valueStart = i;
        span.valueEnd = (size_t)(close - text);
        i = span.valueEnd + 1;
        span.end = i;
        spans.push_back(span);
    }
}

// The value of MemoryBlock::toBase64Encoding's alphabet character, or -1.
int base64Value(char c)
{
    static const auto table = []
    {
        std::array<signed char, 256> t{};
        t.fill(-1);
        const char* alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
        for (int v = 0; alphabet[v] != 0; ++v)
            t[(unsigned char)alphabet[v]] = (signed char)v;
        return t;
    }();
    return table[(unsigned char)c];
}

// "count.chars" with nothing but the alphabet after the full stop: the byte count, and where the
// characters start. Nothing when the value is anything else (escapes, blanks, signs).
std::optional<std::pair<juce::int64, size_t>> base64Form(const char* value, size_t length)
{
    juce::int64 count = 0;
    size_t i = 0;
    for (; i < length && value[i] != '.'; ++i)
    {
        if (value[i] < '0' || value[i] > '9' || i >= 12)
            return std::nullopt;
        count = count * 10 + (value[i] - '0');
    }
    if (i == 0 || i == length)
        return std::nullopt;
    for (size_t j = i + 1; j < length; ++j)
        if (base64Value(value[j]) < 0)
            return std::nullopt;
    return std::pair<juce::int64, size_t>{count, i + 1};
}

// Decodes `numChars` characters into `out` (which may be the characters' own memory, a little
// before them: every byte is written after the characters it comes from were read), at most
// `count` bytes, the rest of which are zeros, as MemoryBlock::fromBase64Encoding does.
void decodeBase64(const char* chars, size_t numChars, juce::uint8* out, size_t count)
{
    juce::uint32 bits = 0;
    int held = 0;
    size_t written = 0;
    for (size_t i = 0; i < numChars && written < count; ++i)
    {
        bits |= (juce::uint32)base64Value(chars[i]) << held;
        held += 6;
        while (held >= 8 && written < count)
        {
            out[written++] = (juce::uint8)(bits & 0xff);
            bits >>= 8;
            held -= 8;
        }
    }
    if (written < count)
    {
        out[written++] = (juce::uint8)(bits & 0xff);
        std::memset(out + written, 0, count - written);
    }
}

// The guards of SampleCodec::fromText: a count its characters can carry and ints can hold.
bool countIsSane(juce::int64 count, size_t numChars)
{
    return count <= (juce::int64)numChars * 6 / 8 && count <= INT_MAX && numChars <= (size_t)(INT_MAX / 6);
}

// The text without the bulky attributes, and their bytes. When `ownBuffer` is given (the text's
// own memory), the largest value is decoded in place and the buffer becomes its bytes.
juce::ValueTree treeFromUtf8(const char* text, size_t size, std::initializer_list<const char*> bulky,
                             juce::MemoryBlock* ownBuffer)
{
    std::vector<AttributeSpan> taken;
    if (const auto spans = rootAttributes(text, size))
    {
        for (const auto& span : *spans)
        {
            bool wanted = false;
            for (const char* name : bulky)
                wanted = wanted || span.name == name;
            if (!wanted || !base64Form(text + span.valueStart, span.valueEnd - span.valueStart))
                continue;
            // The same name twice is left to the parser, whose rules decide.
            for (const auto& other : *spans)
                if (&other != &span && other.name == span.name)
                    wanted = false;
            if (wanted)
                taken.push_back(span);
        }
    }

    // The rest of the document, a few kilobytes of parameters and names.
    std::string rest;
    size_t from = 0;
    for (const auto& span : taken)
    {
        rest.append(text + from, span.start - from);
        from = span.end;
    }
    rest.append(text + from, size - from);
    auto xml = parse(
        juce::String(juce::CharPointer_UTF8(rest.data()), juce::CharPointer_UTF8(rest.data() + rest.size())));
    std::string().swap(rest);
    if (xml == nullptr)
        return {};
    auto tree = juce::ValueTree::fromXml(*xml);
    xml.reset();
    if (!tree.isValid())
        return tree;

    size_t largest = taken.size();
    for (size_t k = 0; k < taken.size(); ++k)
        if (largest == taken.size() ||
            taken[k].valueEnd - taken[k].valueStart > taken[largest].valueEnd - taken[largest].valueStart)
            largest = k;

    // The largest last: decoded in place, it takes the buffer the others are read from.
    for (size_t n = 0; n < taken.size(); ++n)
    {
        const size_t k = n + 1 == taken.size() ? largest : (n < largest ? n : n + 1);
        const auto& span = taken[k];
        const auto form = base64Form(text + span.valueStart, span.valueEnd - span.valueStart);
        const auto* chars = text + span.valueStart + form->second;
        const auto numChars = span.valueEnd - span.valueStart - form->second;
        juce::MemoryBlock bytes;
        if (countIsSane(form->first, numChars))
        {
            const auto count = (size_t)form->first;
            if (ownBuffer != nullptr && k == largest)
            {
                auto* at = static_cast<juce::uint8*>(ownBuffer->getData()) + span.valueStart;
                decodeBase64(chars, numChars, at, count);
                std::memmove(ownBuffer->getData(), at, count);
                ownBuffer->setSize(count);
                bytes.swapWith(*ownBuffer);
            }
            else
            {
                bytes.setSize(count);
                decodeBase64(chars, numChars, static_cast<juce::uint8*>(bytes.getData()), count);
            }
        }
        tree.setProperty(span.name, juce::var(std::move(bytes)), nullptr);
    }
    return tree;
}
} // namespace

juce::ValueTree treeFromFile(const juce::File& file, std::initializer_list<const char*> bulky)
{
    try
    {
        juce::MemoryBlock bytes;
        if (!OutsideFile::readAll(file, maxDocumentBytes, bytes) || bytes.isEmpty())
            return {};

        const auto* data = static_cast<const unsigned char*>(bytes.getData());
        const bool utf16 = bytes.getSize() >= 2 &&
                           ((data[0] == 0xfe && data[1] == 0xff) || (data[0] == 0xff && data[1] == 0xfe));
        const size_t start =
            bytes.getSize() >= 3 && data[0] == 0xef && data[1] == 0xbb && data[2] == 0xbf ? 3 : 0;
        // Checked where it lies, up to the first zero byte (the text would end there).
        if (const auto end = utf16 ? std::nullopt : strictUtf8End(data, start, bytes.getSize()))
            return treeFromUtf8((const char*)data + start, *end - start, bulky,
                                start == 0 ? &bytes : nullptr);

        // Other encodings: converted, then parsed whole.
        auto text = textFromFileBytes(bytes.getData(), bytes.getSize());
        bytes.reset();
        if (auto xml = parse(text))
            return juce::ValueTree::fromXml(*xml);
        return {};
    }
    catch (const std::bad_alloc&)
    {
        return {};
    }
}

juce::ValueTree treeFromStateBlock(const void* data, int sizeInBytes,
                                   std::initializer_list<const char*> bulky)
{
    constexpr juce::uint32 magic = 0x21324356; // "VC2!"
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt(data) != magic)
        return {};

    const auto length = (juce::int64)juce::ByteOrder::littleEndianInt(juce::addBytesToPointer(data, 4));
    const auto available = juce::jmin((juce::int64)sizeInBytes - 8, length);
    if (available <= 0 || available > maxDocumentBytes)
        return {};

    const auto* text = static_cast<const unsigned char*>(juce::addBytesToPointer(data, 8));
    const size_t start = available >= 3 && text[0] == 0xef && text[1] == 0xbb && text[2] == 0xbf ? 3 : 0;
    const auto end = strictUtf8End(text, start, (size_t)available);
    if (!end)
        return {};

    try
    {
        return treeFromUtf8((const char*)text + start, *end - start, bulky, nullptr);
    }
    catch (const std::bad_alloc&)
    {
        return {};
    }
}
} // namespace OutsideXml
