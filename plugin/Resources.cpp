/*
 * Looks up compiled-in data by name and turns it into images or fonts; an unknown name yields an
 * empty result.
 */
#include "Resources.h"

namespace Resources
{
juce::Image image(const char* resourceName)
{
    int size = 0;
    const char* data = BinaryData::getNamedResource(resourceName, size);
    if (data == nullptr)
        return {};
    // The cache keys on the data's address, so repeated requests can share one decoded image.
    return juce::ImageCache::getFromMemory(data, size);
}

juce::Typeface::Ptr typeface(const char* resourceName)
{
    int size = 0;
    const char* data = BinaryData::getNamedResource(resourceName, size);
    if (data == nullptr)
        return nullptr;
    return juce::Typeface::createSystemTypefaceFor(data, (size_t)size);
}

juce::Image applicationIcon()
{
    return image("tromboxel_icon_png");
}
} // namespace Resources
