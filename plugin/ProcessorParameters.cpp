// The parameter set: one automatable host parameter per user-facing setting.

#include "PluginProcessor.h"

#include "state/StateTree.h"

#include <unordered_set>

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

// An interval of 0 leaves the range continuous. A skew below 1 gives the low end more of the
// fader's travel: Delay Time, 10 to 2000 with skew 0.35, sits near 285 at the halfway position,
// since 0.5^(1/0.35) is about 0.138.
void addFloat(Layout& layout, const char* id, const char* name, float start, float end, float interval,
              float skew, float defaultValue)
{
    // The 1 is JUCE's parameter version hint, which its Audio Unit wrapper uses when it orders
    // parameters.
    layout.add(std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID{id, 1}, name, juce::NormalisableRange<float>(start, end, interval, skew, false),
        defaultValue));
}

// These parameters are discrete, which is how reportSwitchValuesToHost tells them from the faders.
void addBool(Layout& layout, const char* id, const char* name, bool defaultValue)
{
    layout.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{id, 1}, name, defaultValue));
}
} // namespace

// The order of creation is the host-visible parameter order: hosts address parameters by index.
juce::AudioProcessorValueTreeState::ParameterLayout TromboxelAudioProcessor::createLayout()
{
    namespace id = ParamIds;
    Layout layout;

    addFloat(layout, id::attack, "Attack", 1.0f, 4000.0f, 0.0f, 0.3f, 4.0f);
    addFloat(layout, id::decay, "Decay", 1.0f, 4000.0f, 0.0f, 0.3f, 180.0f);
    addFloat(layout, id::sustain, "Sustain", 0.0f, 100.0f, 0.0f, 1.0f, 80.0f);
    addFloat(layout, id::release, "Release", 1.0f, 8000.0f, 0.0f, 0.3f, 240.0f);
    addFloat(layout, id::glide, "Glide", 0.0f, 2000.0f, 0.0f, 0.4f, 0.0f);
    addFloat(layout, id::tune, "Tune", -48.0f, 48.0f, 0.01f, 1.0f, 0.0f);
    addBool(layout, id::mono, "Mono", false);
    addBool(layout, id::velOn, "Velocity", false);
    addBool(layout, id::infLoop, "Infinite Loop", false);

    addBool(layout, id::fdMode, "Doubler Mode", true);
    addFloat(layout, id::fdManual, "FD Manual", 0.0f, 100.0f, 0.0f, 1.0f, 35.0f);
    addFloat(layout, id::fdWidth, "FD Width", 0.0f, 100.0f, 0.0f, 1.0f, 50.0f);
    addFloat(layout, id::fdSpeed, "FD Speed", 0.03f, 20.0f, 0.0f, 0.35f, 0.4f);
    addFloat(layout, id::fdRegen, "FD Regen", 0.0f, 95.0f, 0.0f, 1.0f, 40.0f);
    addFloat(layout, id::fdMix, "FD Mix", 0.0f, 100.0f, 0.0f, 1.0f, 50.0f);
    addBool(layout, id::fdPower, "FD Power", true);

    // Milliseconds. The delay is also given the fader's 0 to 1 position, so changing this range or
    // skew alters that input too.
    addFloat(layout, id::dlTime, "Delay Time", 10.0f, 2000.0f, 0.0f, 0.35f, 350.0f);
    addFloat(layout, id::dlFb, "Delay Feedback", 0.0f, 95.0f, 0.0f, 1.0f, 40.0f);
    addFloat(layout, id::dlMix, "Delay Mix", 0.0f, 100.0f, 0.0f, 1.0f, 25.0f);
    addBool(layout, id::dlPower, "Delay Power", true);
    addBool(layout, id::dlSync, "Delay Sync", false);

    addFloat(layout, id::rvSize, "Reverb Size", 0.0f, 100.0f, 0.0f, 1.0f, 60.0f);
    addFloat(layout, id::rvDamp, "Reverb Damp", 0.0f, 100.0f, 0.0f, 1.0f, 50.0f);
    addFloat(layout, id::rvMix, "Reverb Mix", 0.0f, 100.0f, 0.0f, 1.0f, 20.0f);
    addBool(layout, id::rvPower, "Reverb Power", true);

    addFloat(layout, id::wbRate, "Wobble Rate", 0.05f, 20.0f, 0.0f, 0.35f, 2.0f);
    addFloat(layout, id::wbDepth, "Wobble Depth", 0.0f, 100.0f, 0.0f, 1.0f, 50.0f);
    // Despite its id, this reaches the wobble as an onset delay in milliseconds.
    addFloat(layout, id::wbShape, "Wobble Delay", 0.0f, 3000.0f, 0.0f, 0.4f, 0.0f);
    addBool(layout, id::wbPower, "Wobble Power", true);
    addBool(layout, id::wbSync, "Wobble Sync", false);

    addFloat(layout, id::stDrive, "Sat Drive", 0.0f, 24.0f, 0.0f, 1.0f, 6.0f);
    // Divided by 100 before it reaches the saturation unit, which therefore sees -1 to 1.
    addFloat(layout, id::stTone, "Sat Tone", -100.0f, 100.0f, 0.0f, 1.0f, 0.0f);
    addFloat(layout, id::stMix, "Sat Mix", 0.0f, 100.0f, 0.0f, 1.0f, 100.0f);
    addBool(layout, id::stPower, "Sat Power", true);

    // Smash serves as the power switch of the last effect slot. All FX gates the six slots
    // together: a slot is on only while both its own switch and All FX are on.
    addBool(layout, id::mbOn, "Smash", true);
    addBool(layout, id::allFx, "All FX", true);
    addFloat(layout, id::master, "Preamp", 0.0f, 100.0f, 0.0f, 1.0f, 35.0f);
    addFloat(layout, id::cutoff, "Cutoff", 0.0f, 100.0f, 0.0f, 1.0f, 100.0f);
    // Not part of a preset's sound: loading any preset puts it back to 0.
    addFloat(layout, id::pbend, "Pitch Bend", -12.0f, 12.0f, 0.01f, 1.0f, 0.0f);

    return layout;
}

// Looks up every parameter by id once, so the audio callback can read values without string
// searches. The tree must already hold the full layout and must outlive these pointers.
TromboxelAudioProcessor::ParameterRefs::ParameterRefs(juce::AudioProcessorValueTreeState& tree)
{
    namespace id = ParamIds;
    auto raw = [&tree](const char* paramId)
    {
        auto* parameter = tree.getParameter(paramId);
        // The id has to exist in createLayout: the assertion is gone in release builds, and the
        // parameter is dereferenced just below.
        jassert(parameter != nullptr && tree.getRawParameterValue(paramId) != nullptr);
        // getDefaultValue is a 0 to 1 position, so it is converted to the parameter's own units:
        // Tune's 0.5 becomes 0.
        return RawValue{tree.getRawParameterValue(paramId),
                        parameter->convertFrom0to1(parameter->getDefaultValue())};
    };

    attack = raw(id::attack);
    decay = raw(id::decay);
    sustain = raw(id::sustain);
    release = raw(id::release);
    glide = raw(id::glide);
    tune = raw(id::tune);
    mono = raw(id::mono);
    velOn = raw(id::velOn);
    infLoop = raw(id::infLoop);
    fdMode = raw(id::fdMode);
    fdManual = raw(id::fdManual);
    fdWidth = raw(id::fdWidth);
    fdSpeed = raw(id::fdSpeed);
    fdRegen = raw(id::fdRegen);
    fdMix = raw(id::fdMix);
    fdPower = raw(id::fdPower);
    dlTime = raw(id::dlTime);
    dlFb = raw(id::dlFb);
    dlMix = raw(id::dlMix);
    dlPower = raw(id::dlPower);
    dlSync = raw(id::dlSync);
    rvSize = raw(id::rvSize);
    rvDamp = raw(id::rvDamp);
    rvMix = raw(id::rvMix);
    rvPower = raw(id::rvPower);
    wbRate = raw(id::wbRate);
    wbDepth = raw(id::wbDepth);
    wbShape = raw(id::wbShape);
    wbPower = raw(id::wbPower);
    wbSync = raw(id::wbSync);
    stDrive = raw(id::stDrive);
    stTone = raw(id::stTone);
    stMix = raw(id::stMix);
    stPower = raw(id::stPower);
    mbOn = raw(id::mbOn);
    allFx = raw(id::allFx);
    master = raw(id::master);
    cutoff = raw(id::cutoff);
    pbend = raw(id::pbend);
    // These two are kept as parameters as well, because the tempo-syncable effects need the fader
    // position and not just the value.
    dlTimeParam = tree.getParameter(id::dlTime);
    wbRateParam = tree.getParameter(id::wbRate);
    // The order is the slot numbering used by resetSlotUnit and runSlotUnit; swapping two entries
    // would make one effect's switch control another. It comes last because it copies handles
    // assigned above.
    slotPower = {fdPower, dlPower, rvPower, wbPower, stPower, mbOn};
}

void TromboxelAudioProcessor::reportSwitchValuesToHost()
{
    // Faders keep their host value on a step of their own; a switch keeps whatever it was given.
    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr || !ranged->isDiscrete())
            continue;
        const auto* raw = parameters.getRawParameterValue(ranged->getParameterID());
        // A parameter that lives outside the value tree has no raw value to compare with.
        if (raw == nullptr)
            continue;

        // The framework leaves a parameter alone when a restored value rounds to what it already
        // plays: a switch a host had at 0.36 plays off and would go on saying 0.36 to the host.
        const float normalised = ranged->convertTo0to1(raw->load());
        // An exact comparison is enough, as a switch converts to exactly 0 or 1. Once the values
        // agree, a further call sends nothing.
        if (ranged->getValue() != normalised)
            ranged->setValueNotifyingHost(normalised);
    }
}

// May run on the audio thread during host automation, so it does no more than set an atomic flag.
// Preset loading bypasses this listener, and a successful save clears the flag.
void TromboxelAudioProcessor::parameterChanged(const juce::String&, float)
{
    presetModified.store(true);
}

// Builds a cleaned copy and leaves the given tree untouched. Values are made finite and in range,
// but an in-range switch value such as 0.36 is kept as it is.
juce::ValueTree TromboxelAudioProcessor::withSaneParameterValues(const juce::ValueTree& tree) const
{
    namespace ids = StateTree::ids;
    static const juce::Identifier valueId("value");

    juce::ValueTree sane(tree.getType());
    // Copies the root's properties only; children are added one by one below, in their original
    // order.
    sane.copyPropertiesFrom(tree, nullptr);

    // The framework would let the last of several copies win, after applying every one of them.
    std::unordered_set<juce::String> seen;
    for (const auto& child : tree)
    {
        const auto id = child.getProperty(ids::paramId).toString();
        if (!child.hasType(ids::paramType))
        {
            // The framework sets a parameter from any child carrying its id, whatever the child is
            // called; only "PARAM" children are ours to vouch for.
            if (parameters.getParameter(id) == nullptr)
                sane.appendChild(child.createCopy(), nullptr);
            continue;
        }

        // The first copy of an id wins and later ones are dropped, even if the first held an
        // unusable value.
        if (!seen.insert(id).second)
            continue;

        auto copy = child.createCopy();
        // A child with an unknown id or without a value passes through unchanged.
        if (auto* parameter = parameters.getParameter(id); parameter != nullptr && copy.hasProperty(valueId))
        {
            // Written back as a number, so the framework never parses the text itself.
            const auto& range = parameter->getNormalisableRange();
            const double number = StateTree::numberFrom(copy.getProperty(valueId));
            const float value = (float)number;
            // This test must come before the range check: NaN compares false against both bounds
            // and would be kept. For Sustain, a non-finite value becomes the default 80, 130 is
            // clamped to 100, and 42.5 stays 42.5. A number too large for a float turns infinite
            // and also gets the default.
            if (!std::isfinite(value))
                copy.setProperty(valueId, (double)parameter->convertFrom0to1(parameter->getDefaultValue()),
                                 nullptr);
            else if (value < range.start || value > range.end)
                copy.setProperty(valueId, (double)range.snapToLegalValue(value), nullptr);
            else
                copy.setProperty(valueId, number, nullptr);
        }
        sane.appendChild(copy, nullptr);
    }

    return sane;
}
