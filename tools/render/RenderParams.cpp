/*
 * Presents a processor's parameters as text: a table of them all, and suggestions for an id that
 * matches none. The table reads the processor directly. The suggestions work on a plain list of
 * ids and names taken from it once by knownParameters, so the matching needs no processor.
 * closestIds tries words of the names first and falls back on editDistance, and unknownIdMessage
 * words the outcome.
 */
#include "RenderParams.h"

#include "Parameters.h"

#include <algorithm>
#include <vector>

namespace RenderParams
{
namespace
{
// A value as few digits as say it exactly enough: 4000, 0.35, -48.
juce::String number(double value)
{
    // Four fixed decimals hide float noise: 0.35 held as a float prints as "0.3500", then "0.35".
    // Zeros are trimmed only after a point is found, or 4000 would shrink to 4. A tiny negative
    // value ends up as "-0", which is turned into "0".
    auto text = juce::String(value, 4);
    if (text.containsChar('.'))
        text = text.trimCharactersAtEnd("0").trimCharactersAtEnd(".");
    return text == "-0" ? juce::String("0") : text;
}

juce::String padded(const juce::String& text, int width)
{
    return text + juce::String::repeatedString(" ", juce::jmax(1, width - text.length()));
}

juce::StringArray wordsOf(const juce::String& name)
{
    juce::StringArray words;
    words.addTokens(name.toLowerCase(), " ", "");
    words.removeEmptyStrings();
    return words;
}
} // namespace

std::vector<Known> knownParameters(const juce::AudioProcessor& processor)
{
    std::vector<Known> known;
    // Parameters that are not ranged have no id or real-unit range to offer and are skipped. The
    // length of 1024 keeps getName from shortening ordinary names.
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(parameter))
            known.push_back({ranged->getParameterID(), ranged->getName(1024)});
    return known;
}

juce::String listParameters(const juce::AudioProcessor& processor)
{
    // The heading is an ordinary first row, so it counts towards the column widths and
    // rows.front() always exists.
    std::vector<juce::StringArray> rows{{"id", "name", "range", "unit", "default"}};
    for (auto* parameter : processor.getParameters())
    {
        const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr)
            continue;
        const auto& range = ranged->getNormalisableRange();
        const auto id = ranged->getParameterID();
        const char* unit = ParamUnits::unitOf(id.toRawUTF8());
        juce::String span = number(range.start) + " to " + number(range.end);
        // Tested before the interval, because a switch has a step of 1 and would otherwise read "0
        // to 1 in steps of 1".
        if (dynamic_cast<const juce::AudioParameterBool*>(ranged) != nullptr)
            span = "0 or 1";
        else if (range.interval > 0.0f)
            span << " in steps of " << number(range.interval);
        // getDefaultValue is normalised to 0..1, so it is converted back to the units shown in the
        // range column.
        rows.push_back({id, ranged->getName(1024), span, unit != nullptr ? unit : "",
                        number(ranged->convertFrom0to1(ranged->getDefaultValue()))});
    }

    std::vector<int> widths((size_t)rows.front().size(), 0);
    for (const auto& row : rows)
        for (int c = 0; c < row.size(); ++c)
            widths[(size_t)c] = juce::jmax(widths[(size_t)c], row[c].length() + 2);

    juce::String table;
    for (const auto& row : rows)
    {
        juce::String line;
        // The last column is left unpadded, which avoids trailing spaces.
        for (int c = 0; c < row.size() - 1; ++c)
            line << padded(row[c], widths[(size_t)c]);
        table << line << row[row.size() - 1] << "\n";
    }
    return table;
}

int editDistance(const juce::String& a, const juce::String& b)
{
    const auto s = a.toLowerCase(), t = b.toLowerCase();
    const int n = s.length(), m = t.length();
    // Three rows of the optimal-string-alignment table: two back for a swap of neighbours.
    std::vector<int> before((size_t)m + 1), previous((size_t)m + 1), current((size_t)m + 1);
    // Row zero: reaching j letters from an empty text takes j insertions.
    for (int j = 0; j <= m; ++j)
        previous[(size_t)j] = j;
    for (int i = 1; i <= n; ++i)
    {
        current[0] = i;
        for (int j = 1; j <= m; ++j)
        {
            const int cost = s[i - 1] == t[j - 1] ? 0 : 1;
            int best = std::min(
                {previous[(size_t)j] + 1, current[(size_t)j - 1] + 1, previous[(size_t)j - 1] + cost});
            // Two crossed neighbours count as one edit: "dealy" to "delay" costs 1, not 2. The `i
            // > 1` test also keeps `before` from being read until it holds a real row.
            if (i > 1 && j > 1 && s[i - 1] == t[j - 2] && s[i - 2] == t[j - 1])
                best = std::min(best, before[(size_t)j - 2] + 1);
            current[(size_t)j] = best;
        }
        // Rotates the rows without copying. The finished row ends up in `previous`, which is why
        // the result is read from there, and the oldest becomes scratch space for the next pass.
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return previous[(size_t)m];
}

juce::StringArray closestIds(const juce::String& typed, const std::vector<Known>& known)
{
    const auto wanted = typed.trim().toLowerCase();
    juce::StringArray result;
    if (wanted.isEmpty())
        return result;

    // A word of the names: "delay" finds every parameter named "... Delay ...".
    if (wanted.length() >= 3)
    {
        for (const auto& k : known)
            for (const auto& word : wordsOf(k.name))
                if (word.startsWith(wanted))
                {
                    result.add(k.id);
                    // Stops at the first matching word, so an id is listed once even if two words
                    // of its name match.
                    break;
                }
        if (!result.isEmpty())
            return result;
    }

    // A slip of the fingers: a third of the letters at most, and one at least.
    const int allowed = juce::jmax(1, wanted.length() / 3);
    std::vector<int> distances;
    // Starts one above the limit, so an empty list or one with only distant names returns nothing.
    int best = allowed + 1;
    for (const auto& k : known)
    {
        // The name is also compared without its spaces, so a name typed as one word can match.
        const int d =
            juce::jmin(editDistance(wanted, k.id), editDistance(wanted, k.name.removeCharacters(" ")));
        distances.push_back(d);
        best = juce::jmin(best, d);
    }
    if (best > allowed)
        return result;
    // Every tie at the smallest distance is returned; `distances` runs parallel to `known`.
    for (size_t i = 0; i < known.size(); ++i)
        if (distances[i] == best)
            result.add(known[i].id);
    return result;
}

juce::String unknownIdMessage(const juce::String& typed, const std::vector<Known>& known)
{
    juce::String message = "unknown parameter id '" + typed + "'";
    const auto closest = closestIds(typed, known);
    if (closest.isEmpty())
        return message + " (tromboxel-render --list-params lists every id)";

    message << "; did you mean ";
    for (int i = 0; i < closest.size(); ++i)
    {
        // Gives "a", "a or b" or "a, b or c".
        if (i > 0)
            message << (i == closest.size() - 1 ? " or " : ", ");
        message << closest[i];
    }
    return message + "?";
}
} // namespace RenderParams
