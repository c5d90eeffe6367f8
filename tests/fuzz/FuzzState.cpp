// setStateInformation with any bytes, then a few notes. A state the instrument refuses leaves it
// exactly as it was; one it takes leaves every parameter a finite value inside its range.

#include "FuzzSupport.h"

#include "state/OutsideXml.h"

#include <climits>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static FuzzSupport::Instrument instrument;
    if (size > (size_t)INT_MAX)
        return 0;

    auto& p = instrument.fresh();
    const auto parametersBefore = p.parameters.copyState();
    const int generationBefore = p.sampleGeneration;

    p.setStateInformation(data, (int)size);

    // Only the instrument's own "PARAMS" document is a state; anything else changes nothing.
    const auto xml = OutsideXml::parseStateBlock(data, (int)size);
    if (xml == nullptr || !xml->hasTagName(parametersBefore.getType().toString()))
    {
        if (p.sampleGeneration != generationBefore ||
            !p.parameters.copyState().isEquivalentTo(parametersBefore))
            FuzzSupport::fail("a refused state changed the instrument");
        return 0;
    }

    FuzzSupport::checkParameters(p, "state");
    const float scale = p.guiScale.load();
    if (scale != 0.5f && scale != 1.0f && scale != 2.0f && scale != 3.0f)
        FuzzSupport::fail("state", "zoom " + juce::String(scale));

    instrument.playPhrase("state");
    return 0;
}
