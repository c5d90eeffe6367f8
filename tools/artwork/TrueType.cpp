/*
 * Builds a complete TrueType file in memory from the bitmap glyphs. Each glyph's ink is cut into
 * rectangles, each rectangle becomes a closed contour, and the glyph list fixes the ids that the
 * character map, the metrics and the glyph offsets share. The tables are written into big-endian
 * buffers, then joined behind a directory of offsets and checksums. The checksum over the whole
 * file goes in last, since it depends on every other byte.
 */
#include "TrueType.h"

#include "PixelFont.h"

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <vector>

namespace Art::TrueType
{
namespace
{
// 512 units: at 8 pixels per em one font pixel covers one screen pixel, at 16 it covers two.
constexpr int unitsPerEm = 8 * unitsPerPixel;

// A big-endian byte buffer, as every sfnt table is written.
struct Bytes
{
    std::vector<std::uint8_t> data;

    void u8(int v) { data.push_back((std::uint8_t)(v & 0xff)); }
    // Keeps just the low 16 bits, high byte first; a larger value wraps without notice.
    void u16(int v)
    {
        u8(v >> 8);
        u8(v);
    }
    // Two's complement: -64 is written as ff c0.
    void i16(int v) { u16(v & 0xffff); }
    void u32(std::uint32_t v)
    {
        u16((int)(v >> 16));
        u16((int)(v & 0xffff));
    }
    // Reads exactly four characters and no terminator, so the text must have at least four.
    void tag(const char* t)
    {
        for (int i = 0; i < 4; ++i)
            u8(t[i]);
    }
    void zeros(size_t n) { data.insert(data.end(), n, 0); }
    void append(const Bytes& other) { data.insert(data.end(), other.data.begin(), other.data.end()); }
    void padTo4()
    {
        while (data.size() % 4 != 0)
            u8(0);
    }
    size_t size() const { return data.size(); }
    // Overwrites four bytes that must already exist; the buffer does not grow.
    void put32(size_t at, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            data[at + (size_t)i] = (std::uint8_t)(v >> (24 - 8 * i));
    }
};

// Sum of big-endian 32-bit words, wrapping at 32 bits. A short last word is filled with zeros, so
// a table gives the same sum before and after padTo4: the bytes 01 02 03 count as 0x01020300.
std::uint32_t checksum(const std::vector<std::uint8_t>& data)
{
    std::uint32_t sum = 0;
    for (size_t i = 0; i < data.size(); i += 4)
    {
        std::uint32_t word = 0;
        for (size_t k = 0; k < 4; ++k)
            word = (word << 8) | (i + k < data.size() ? data[i + k] : 0u);
        sum += word;
    }
    return sum;
}

// One glyph as rectangles of font pixels: x from left to right, rows from top to bottom, row 0
// being the top row of the capitals.
struct PixelRect
{
    int left, right, top, bottom; // right and bottom exclusive
};

struct Outline
{
    char32_t c = 0;
    int advance = 0; // font pixels
    std::vector<PixelRect> rects;
};

// Runs of ink in each row, a run carried down while the next row repeats it exactly: a stem
// becomes one rectangle. Rectangles only meet along their edges, never overlap.
std::vector<PixelRect> rectanglesOf(const PixelFont::Glyph& g)
{
    std::vector<PixelRect> done, open;
    // One pass more than there are rows: the extra pass finds no runs, which moves every rectangle
    // still open into done.
    for (int row = 0; row <= PixelFont::rows; ++row)
    {
        std::vector<PixelRect> runs;
        for (int col = 0; row < PixelFont::rows && col < g.width; ++col)
        {
            if (!g.at(col, row))
                continue;
            int end = col;
            while (end < g.width && g.at(end, row))
                ++end;
            runs.push_back({col, end, row, row + 1});
            // The loop's own increment then steps over end, which is either blank or past the
            // glyph's width.
            col = end;
        }

        std::vector<PixelRect> stillOpen;
        for (const auto& r : open)
        {
            // Both edges must match. Under a bar over columns 0 to 5, a stem over 2 to 3 closes
            // the bar and opens a rectangle of its own.
            auto same = std::find_if(runs.begin(), runs.end(),
                                     [&r](const PixelRect& run)
                                     { return run.left == r.left && run.right == r.right; });
            if (same != runs.end())
            {
                stillOpen.push_back({r.left, r.right, r.top, row + 1});
                // A continued run is taken out, so the runs left over after this loop are the ones
                // that start new rectangles.
                runs.erase(same);
            }
            else
            {
                done.push_back(r);
            }
        }
        stillOpen.insert(stillOpen.end(), runs.begin(), runs.end());
        open = std::move(stillOpen);
    }
    // Rectangles close in an order that depends on their length. No two share both top and left,
    // so this sort leaves one possible order.
    std::sort(done.begin(), done.end(),
              [](const PixelRect& a, const PixelRect& b)
              { return std::tie(a.top, a.left) < std::tie(b.top, b.left); });
    return done;
}

// A glyph's position in this list is its glyph id in every table, so the order must stay the same
// for all of them.
std::vector<Outline> outlines()
{
    std::vector<Outline> list;

    // Glyph 0 stands in for every character the font lacks: a hollow box as tall as a capital.
    Outline notdef;
    notdef.advance = 6;
    // Top edge, left side, right side, bottom edge. The sides cover rows 1 to 5 so that they touch
    // the edges without overlapping them.
    notdef.rects = {{0, 5, 0, 1}, {0, 1, 1, 6}, {4, 5, 1, 6}, {0, 5, 6, 7}};
    list.push_back(notdef);

    for (const auto& g : PixelFont::glyphs())
        list.push_back({g.c, g.width + 1, rectanglesOf(g)});
    return list;
}

// Font units of a pixel edge: x from the glyph origin, y up from the baseline.
int unitX(int col)
{
    return col * unitsPerPixel;
}

// Flips the axis: row 0 has its top edge at 448, row edge 7 is the baseline at 0, and row edge 9
// lies at -128.
int unitY(int row)
{
    return (PixelFont::capHeight - row) * unitsPerPixel;
}

struct Box
{
    int xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    bool empty = true;

    void add(int x0, int y0, int x1, int y1)
    {
        // The first rectangle replaces the zeros; merging with them would pull the origin into
        // every box.
        if (empty)
        {
            *this = {x0, y0, x1, y1, false};
            return;
        }
        xMin = std::min(xMin, x0);
        yMin = std::min(yMin, y0);
        xMax = std::max(xMax, x1);
        yMax = std::max(yMax, y1);
    }
};

Box boxOf(const Outline& o)
{
    Box b;
    // Rows count downwards, so a rectangle's bottom row edge gives the smaller y. An outline
    // without rectangles returns zeros with empty still set.
    for (const auto& r : o.rects)
        b.add(unitX(r.left), unitY(r.bottom), unitX(r.right), unitY(r.top));
    return b;
}

// A simple glyph: one clockwise contour of four on-curve points per rectangle.
Bytes glyphData(const Outline& o)
{
    Bytes b;
    // A blank glyph such as the space takes no bytes; its two neighbouring offsets in loca are
    // then equal, which is how the format marks a glyph without an outline.
    if (o.rects.empty())
        return b;

    const auto box = boxOf(o);
    b.i16((int)o.rects.size());
    b.i16(box.xMin);
    b.i16(box.yMin);
    b.i16(box.xMax);
    b.i16(box.yMax);
    // Index of the last point of each contour: 3, 7, 11 and so on.
    for (size_t i = 0; i < o.rects.size(); ++i)
        b.u16((int)(4 * i + 3));
    b.u16(0); // no instructions

    std::vector<std::pair<int, int>> points;
    for (const auto& r : o.rects)
    {
        const int x0 = unitX(r.left), x1 = unitX(r.right), y0 = unitY(r.bottom), y1 = unitY(r.top);
        // Bottom left, top left, top right, bottom right: clockwise with y pointing up, the
        // direction TrueType fills.
        points.insert(points.end(), {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}});
    }
    for (size_t i = 0; i < points.size(); ++i)
        b.u8(0x01); // on the curve; both coordinates as 16-bit deltas
    // Each coordinate is stored as the difference from the point before, starting at 0 and running
    // on across contours. The format wants all x values before the first y value.
    int last = 0;
    for (const auto& p : points)
    {
        b.i16(p.first - last);
        last = p.first;
    }
    last = 0;
    for (const auto& p : points)
    {
        b.i16(p.second - last);
        last = p.second;
    }
    b.padTo4();
    return b;
}

// Format 4, one segment per run of consecutive characters (their glyphs are consecutive too).
Bytes characterMap(const std::vector<Outline>& glyphs)
{
    struct Segment
    {
        int start, end, delta;
    };
    std::vector<Segment> segments;
    // Glyph 0 gets no mapping; renderers fall back to it for characters not found here.
    for (size_t id = 1; id < glyphs.size(); ++id)
    {
        const int c = (int)glyphs[id].c;
        // Added to the character modulo 65536, this gives the glyph id. For a space (32) at id 1
        // it is 65505, and 32 + 65505 wraps to 1.
        const int delta = ((int)id - c) & 0xffff;
        if (!segments.empty() && segments.back().end + 1 == c && segments.back().delta == delta)
            segments.back().end = c;
        else
            segments.push_back({c, c, delta});
    }
    // Format 4 must end with a segment for 0xffff; a delta of 1 wraps that to glyph 0.
    segments.push_back({0xffff, 0xffff, 1});

    const int count = (int)segments.size();
    // Twice the largest power of two not above count, and that power's exponent, for the reader's
    // binary search. With 5 segments: 8 and 2, leaving 10 - 8 = 2 for the field after them.
    int searchRange = 2, entrySelector = 0;
    while (searchRange * 2 <= count * 2)
    {
        searchRange *= 2;
        ++entrySelector;
    }

    Bytes sub;
    sub.u16(4);
    // 16 fixed bytes, including the padding word between the arrays, plus four 16-bit values for
    // each segment.
    sub.u16(16 + 8 * count);
    sub.u16(0);
    sub.u16(2 * count);
    sub.u16(searchRange);
    sub.u16(entrySelector);
    sub.u16(2 * count - searchRange);
    for (const auto& s : segments)
        sub.u16(s.end);
    sub.u16(0);
    for (const auto& s : segments)
        sub.u16(s.start);
    for (const auto& s : segments)
        sub.u16(s.delta);
    // A zero range offset tells the reader to use the delta alone, so no glyph id array follows.
    for (int i = 0; i < count; ++i)
        sub.u16(0);

    // Unicode BMP and Windows Unicode share the one subtable.
    Bytes b;
    b.u16(0);
    b.u16(2);
    b.u16(0);
    b.u16(3);
    // Both records point to byte 20, just past the 4-byte header and two 8-byte records.
    b.u32(4 + 2 * 8);
    b.u16(3);
    b.u16(1);
    b.u32(4 + 2 * 8);
    b.append(sub);
    return b;
}

Bytes names(const FontSpec& spec)
{
    const juce::String family(spec.family);
    // Kept in ascending id order, as the name table requires of its records.
    const std::vector<std::pair<int, juce::String>> records{
        {0, "Drawn for the Tromboxel instrument; licensed with it"},
        {1, family},
        {2, "Regular"},
        {3, family + " Regular"},
        {4, family},
        {5, "Version 1.0"},
        {6, juce::String(spec.postScriptName)},
    };

    Bytes strings;
    Bytes b;
    b.u16(0);
    b.u16((int)records.size());
    // The strings start after the 6-byte header and the 12-byte records: byte 90 for seven
    // records. Offsets in the records count from there.
    b.u16(6 + 12 * (int)records.size());
    for (const auto& [id, text] : records)
    {
        const auto offset = strings.size();
        for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
            strings.u16((int)*p); // the texts are ASCII: one UTF-16 unit each
        b.u16(3);
        b.u16(1);
        b.u16(0x409);
        b.u16(id);
        b.u16((int)(strings.size() - offset));
        b.u16((int)offset);
    }
    b.append(strings);
    return b;
}
} // namespace

juce::MemoryBlock pixelFont(const FontSpec& spec)
{
    const auto glyphs = outlines();
    const int numGlyphs = (int)glyphs.size();

    Bytes glyf, loca, hmtx;
    Box fontBox;
    int maxPoints = 0, maxContours = 0, maxAdvance = 0, minLsb = 0x7fff, minRsb = 0x7fff, maxExtent = 0;
    int advanceSum = 0;
    for (const auto& g : glyphs)
    {
        // Taken before the glyph is appended, so it marks the glyph's start; the extra entry after
        // the loop closes the last one.
        loca.u32((std::uint32_t)glyf.size());
        glyf.append(glyphData(g));

        const int advance = g.advance * unitsPerPixel;
        const auto box = boxOf(g);
        hmtx.u16(advance);
        hmtx.i16(box.xMin);
        advanceSum += advance;
        maxAdvance = std::max(maxAdvance, advance);
        // Blank glyphs have no edges to measure, and their zeros would distort the font box and
        // the bearings.
        if (!box.empty)
        {
            fontBox.add(box.xMin, box.yMin, box.xMax, box.yMax);
            minLsb = std::min(minLsb, box.xMin);
            minRsb = std::min(minRsb, advance - box.xMax);
            maxExtent = std::max(maxExtent, box.xMax);
        }
        maxContours = std::max(maxContours, (int)g.rects.size());
        maxPoints = std::max(maxPoints, 4 * (int)g.rects.size());
    }
    loca.u32((std::uint32_t)glyf.size());

    Bytes head;
    head.u16(1);
    head.u16(0);
    head.u32(0x00010000);
    head.u32(0); // checksum adjustment, set at the end
    head.u32(0x5f0f3cf5);
    head.u16(0x0009); // baseline at y 0, whole-pixel sizes
    head.u16(unitsPerEm);
    head.zeros(16); // created and modified: none, so every build writes the same bytes
    head.i16(fontBox.xMin);
    head.i16(fontBox.yMin);
    head.i16(fontBox.xMax);
    head.i16(fontBox.yMax);
    head.u16(0);
    head.u16(8);
    head.i16(2);
    head.i16(1); // 32-bit glyph offsets
    head.i16(0);

    Bytes hhea;
    hhea.u16(1);
    hhea.u16(0);
    // The same ascent and descent go into hhea and both sets in OS/2, so line height does not
    // depend on which a renderer reads. Descent is negative here and in the typographic set,
    // positive in the Windows one.
    hhea.i16(spec.ascent);
    hhea.i16(-spec.descent);
    hhea.i16(0);
    hhea.u16(maxAdvance);
    hhea.i16(minLsb);
    hhea.i16(minRsb);
    hhea.i16(maxExtent);
    hhea.i16(1);
    hhea.i16(0);
    hhea.i16(0);
    hhea.zeros(8);
    hhea.i16(0);
    // Number of full advance and bearing pairs in hmtx; it equals the glyph count because each
    // glyph has its own pair.
    hhea.u16(numGlyphs);

    Bytes maxp;
    maxp.u32(0x00010000);
    maxp.u16(numGlyphs);
    maxp.u16(maxPoints);
    maxp.u16(maxContours);
    maxp.u16(0);
    maxp.u16(0);
    maxp.u16(2);
    maxp.zeros(2 * 8);

    const int pixel = unitsPerPixel;
    Bytes os2;
    os2.u16(4);
    os2.i16(advanceSum / numGlyphs);
    os2.u16(400);
    os2.u16(5);
    os2.u16(0); // installable: no embedding restrictions
    for (const int v : {5 * pixel, 5 * pixel, 0, pixel, 5 * pixel, 5 * pixel, 0, 3 * pixel})
        os2.i16(v);
    os2.i16(pixel);
    os2.i16(3 * pixel);
    os2.i16(0);
    os2.zeros(10);       // panose
    os2.u32(0x00000003); // Basic Latin, Latin-1 Supplement
    os2.u32(0);
    os2.u32(0);
    os2.u32(0);
    os2.tag("TRBX");
    os2.u16(0x00c0); // regular, use the typographic metrics
    // First and last character rely on the glyphs being in code point order, and on the font
    // having at least one glyph after the hollow box.
    os2.u16((int)glyphs[1].c);
    os2.u16(std::min(0xffff, (int)glyphs.back().c));
    os2.i16(spec.ascent);
    os2.i16(-spec.descent);
    os2.i16(0);
    os2.u16(spec.ascent);
    os2.u16(spec.descent);
    os2.u32(0x00000001); // Latin 1
    os2.u32(0);
    os2.i16(5 * pixel);
    os2.i16(PixelFont::capHeight * pixel);
    os2.u16(0);
    os2.u16(' ');
    os2.u16(1);

    Bytes post;
    // Version 3 carries no glyph names.
    post.u32(0x00030000);
    post.u32(0);
    post.i16(-2 * pixel);
    post.i16(pixel);
    post.zeros(4 * 5);

    // Sorted by tag in byte order, as the directory requires; capitals come before lower case, so
    // OS/2 is first.
    const std::vector<std::pair<const char*, Bytes>> tables{
        {"OS/2", os2},         {"cmap", characterMap(glyphs)},
        {"glyf", glyf},        {"head", head},
        {"hhea", hhea},        {"hmtx", hmtx},
        {"loca", loca},        {"maxp", maxp},
        {"name", names(spec)}, {"post", post},
    };

    const int numTables = (int)tables.size();
    // For ten tables this ends at 8 and 3, so the header gets 128, 3 and 32.
    int searchRange = 1, entrySelector = 0;
    while (searchRange * 2 <= numTables)
    {
        searchRange *= 2;
        ++entrySelector;
    }

    Bytes file;
    file.u32(0x00010000);
    file.u16(numTables);
    file.u16(16 * searchRange);
    file.u16(entrySelector);
    file.u16(16 * (numTables - searchRange));

    // Offsets are worked out before any table is written: ten tables put the first at byte 172.
    // The loop below must append them in the same order with the same padding.
    size_t offset = 12 + 16 * (size_t)numTables;
    size_t headOffset = 0;
    for (const auto& [name, table] : tables)
    {
        file.tag(name);
        file.u32(checksum(table.data));
        file.u32((std::uint32_t)offset);
        file.u32((std::uint32_t)table.size());
        if (std::string(name) == "head")
            headOffset = offset;
        // The directory holds the unpadded length, but the next table starts at the next multiple
        // of 4.
        offset += (table.size() + 3) & ~(size_t)3;
    }
    for (const auto& entry : tables)
    {
        file.append(entry.second);
        file.padTo4();
    }
    // The field at byte 8 of head is still zero here, as it was for head's own directory checksum.
    // Filling it makes the whole file sum to 0xb1b0afba.
    file.put32(headOffset + 8, 0xb1b0afbau - checksum(file.data));

    return juce::MemoryBlock(file.data.data(), file.data.size());
}
} // namespace Art::TrueType
