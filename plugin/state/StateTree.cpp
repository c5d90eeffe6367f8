/*
 * Writes, reads and strips the root properties of a plugin state's ValueTree. Values from outside
 * may be native or text, so numberFrom and flagFrom accept both, and readGuiScale builds on the
 * first before snapping. The readers leave their tree untouched, the set and remove functions edit
 * the caller's tree in place, and copyForReplaceState builds a separate one. Nothing is kept
 * between calls, and every edit passes a null undo manager, so none can be undone.
 */
#include "StateTree.h"

#include "Parameters.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace StateTree
{
void setStateProperties(juce::ValueTree& tree, const juce::String& presetName, const juce::String& samplePath,
                        float guiScale, const juce::String& presetFile, const juce::String& skin)
{
    tree.setProperty(ids::presetName, presetName, nullptr);
    tree.setProperty(ids::samplePath, samplePath, nullptr);
    tree.setProperty(ids::guiScale, (double)guiScale, nullptr);
    tree.setProperty(ids::presetFile, presetFile, nullptr);
    tree.setProperty(ids::skin, skin, nullptr);
}

double numberFrom(const juce::var& value, double fallback)
{
    if (value.isVoid())
        return fallback;
    if (!value.isString())
        return (double)value;

    // std::from_chars skips no leading blanks and takes no plus sign, so both are removed first.
    // The pointers run into this string's storage, so it must outlive them.
    const auto text = value.toString().trimStart();
    const char* begin = text.toRawUTF8();
    const char* const end = begin + text.getNumBytesAsUTF8();
    if (begin != end && *begin == '+')
        ++begin;

    double result = 0.0;
    const auto [next, error] = std::from_chars(begin, end, result, std::chars_format::general);
    // Text without a number gives 0 rather than the fallback, which is for an absent value only.
    if (error == std::errc::invalid_argument)
        return 0.0;
    // from_chars leaves the result unset here and does not say which end was passed, so the
    // matched text decides: "1e-999" has a negative exponent and gives 0, "-1e400" gives minus
    // infinity, and a long "0.00...01" without exponent has only zeros before the point and gives
    // 0.
    if (error == std::errc::result_out_of_range)
    {
        // Too small when the exponent is negative or there is no whole part to speak of.
        const juce::String number(begin, (size_t)(next - begin));
        const bool negative = number.startsWithChar('-');
        const auto exponent = number.fromFirstOccurrenceOf("e", false, true);
        const auto mantissa = number.upToFirstOccurrenceOf("e", false, true).trimCharactersAtStart("-");
        const bool tiny =
            exponent.startsWithChar('-') ||
            (exponent.isEmpty() &&
             mantissa.upToFirstOccurrenceOf(".", false, false).trimCharactersAtStart("0").isEmpty());
        const double magnitude = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        return negative ? -magnitude : magnitude;
    }
    return result;
}

bool flagFrom(const juce::var& value, bool fallback)
{
    if (value.isVoid())
        return fallback;
    if (!value.isString())
        return (bool)value;

    const auto text = value.toString().trim();
    if (text.equalsIgnoreCase("true") || text.equalsIgnoreCase("yes"))
        return true;
    // The whole number at the start, after one minus sign: set when any of its digits is not 0.
    auto digits = text.startsWithChar('-') ? text.substring(1) : text;
    // Digits are tested as text, so a number of any length cannot overflow: "-10" is set, while
    // "0.5" stops at "0" and is not.
    digits = digits.initialSectionContainingOnly("0123456789");
    return digits.containsAnyOf("123456789");
}

float snapGuiScale(float value)
{
    float best = 1.0f;
    // The strict comparison is false for NaN and for infinities, so those keep the starting 1.
    for (const float candidate : {0.5f, 1.0f, 2.0f, 3.0f})
        if (std::abs(candidate - value) < std::abs(best - value))
            best = candidate;
    return best;
}

float readGuiScale(const juce::ValueTree& tree)
{
    const double stored = numberFrom(tree.getProperty(ids::guiScale), 1.0);
    return snapGuiScale((float)stored);
}

juce::String readPresetName(const juce::ValueTree& tree)
{
    return tree.getProperty(ids::presetName, "init").toString();
}

juce::String readPresetFile(const juce::ValueTree& tree)
{
    const auto text = tree.getProperty(ids::presetFile).toString();
    // An empty text would otherwise resolve to the working directory itself.
    if (text.isEmpty())
        return {};

    return juce::File::getCurrentWorkingDirectory().getChildFile(text).getFullPathName();
}

void removeSampleProperties(juce::ValueTree& tree)
{
    for (const auto* name :
         {ids::sampleData, ids::sampleDataEnc, ids::sampleDataName, ids::sampleRel, ids::sampleBuiltIn})
        tree.removeProperty(name, nullptr);
}

juce::ValueTree copyForReplaceState(const juce::ValueTree& restored)
{
    // Built without the sample properties rather than copied whole and then cut: the embedded
    // sample is nearly all of a state.
    juce::ValueTree copy(restored.getType());
    for (int i = 0; i < restored.getNumProperties(); ++i)
    {
        const auto name = restored.getPropertyName(i);
        const bool sample =
            name == juce::Identifier(ids::sampleData) || name == juce::Identifier(ids::sampleDataEnc) ||
            name == juce::Identifier(ids::sampleDataName) || name == juce::Identifier(ids::sampleRel) ||
            name == juce::Identifier(ids::sampleBuiltIn);
        if (!sample && name != juce::Identifier(ids::presetFile) &&
            name != juce::Identifier(ids::presetModified))
            copy.setProperty(name, restored.getProperty(name), nullptr);
    }
    // A ValueTree node has a single parent, so children are copied rather than moved out of the
    // restored tree. The filter above covers root properties only.
    for (const auto& child : restored)
        copy.appendChild(child.createCopy(), nullptr);
    return copy;
}

void removePitchBendParam(juce::ValueTree& tree)
{
    // Runs backwards, so a removal shifts only children already visited.
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        const auto child = tree.getChild(i);
        if (child.hasType(ids::paramType) && child.getProperty(ids::paramId).toString() == ParamIds::pbend)
            tree.removeChild(i, nullptr);
    }
}
} // namespace StateTree
