#include "EditorDisplay.h"

#include "Parameters.h"

#include <cmath>
#include <cstring>

namespace EditorDisplay
{
namespace
{
bool is(const char* id, const char* other)
{
    return std::strcmp(id, other) == 0;
}

juce::String whole(float x)
{
    return juce::String(juce::roundToInt(x));
}

juce::String onePlace(float x)
{
    return juce::String((double)x, 1);
}
} // namespace

juce::String readoutText(const char* id, float x, float normalised, bool synced)
{
    if (synced && (is(id, ParamIds::dlTime) || is(id, ParamIds::wbRate)))
        return SyncDiv::divs[(size_t)SyncDiv::indexForNormalised(normalised)].label;

    if (is(id, ParamIds::attack) || is(id, ParamIds::decay) || is(id, ParamIds::release) ||
        is(id, ParamIds::glide) || is(id, ParamIds::dlTime) || is(id, ParamIds::wbShape))
        return x >= 1000.0f ? onePlace(x / 1000.0f) + "s" : whole(x) + "ms";

    if (is(id, ParamIds::fdSpeed) || is(id, ParamIds::wbRate))
        return x < 10.0f ? onePlace(x) + "hz" : whole(x) + "hz";

    if (is(id, ParamIds::stDrive))
        return whole(x) + "db";

    if (is(id, ParamIds::stTone))
        return (x >= 0.0f ? "+" : "") + whole(x) + "%";

    return whole(x) + "%";
}

juce::String tuneText(float tune)
{
    const int cents = juce::roundToInt(tune * 100.0f);
    const int semitones = cents / 100;
    const int rest = cents - 100 * semitones;

    juce::String text = "tune ";
    if (cents >= -99)
        text << "+";
    text << semitones << " st";
    if (rest != 0)
        text << " " << (rest > 0 ? "+" : "") << rest << " ct";
    return text;
}

TunerReading tunerReading(float detectedPitchHz, float tune, int rootOffset)
{
    const double f = (double)detectedPitchHz * std::pow(2.0, ((double)tune + rootOffset) / 12.0);
    const double n = 12.0 * std::log2(f / 440.0) + 69.0;

    TunerReading reading;
    reading.cents = (float)((n - juce::roundToInt(n)) * 100.0);
    reading.index = juce::jlimit(-4, 4, juce::roundToInt(reading.cents / 12.5f)) + 4;
    reading.inTune = std::abs(reading.cents) <= 5.0f;
    return reading;
}

int meterHeight(float level)
{
    const float dB = level > 0.0f ? juce::jmax(20.0f * std::log10(level), -40.0f) + 40.0f : 0.0f;
    const float fraction = juce::jlimit(0.0f, 1.0f, dB / 40.0f);
    return juce::roundToInt(96.0f * fraction);
}

int logoFrame(int frameCounter)
{
    const int step = (frameCounter / 2) % 220;
    if (step < 120)
        return step % 10;
    if (step < 170)
        return step - 110;
    return 229 - step;
}

juce::Image lightened(const juce::Image& image)
{
    auto copy = image.createCopy();
    juce::Image::BitmapData data(copy, juce::Image::BitmapData::readWrite);

    for (int y = 0; y < data.height; ++y)
    {
        for (int x = 0; x < data.width; ++x)
        {
            const auto c = data.getPixelColour(x, y);
            const int r = c.getRed(), g = c.getGreen(), b = c.getBlue();
            if (c.getAlpha() == 0 || r + g + b < 90)
                continue;

            const auto toward = [](int channel)
            { return (juce::uint8)juce::jlimit(0, 255, 255 - juce::roundToInt((255 - channel) * 0.75)); };
            data.setPixelColour(x, y, juce::Colour(toward(r), toward(g), toward(b), c.getAlpha()));
        }
    }
    return copy;
}

juce::Image halved(const juce::Image& image)
{
    const auto source = image.convertedToFormat(juce::Image::ARGB);
    juce::Image half(juce::Image::ARGB, juce::jmax(1, image.getWidth() / 2),
                     juce::jmax(1, image.getHeight() / 2), false);
    const juce::Image::BitmapData in(source, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData out(half, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < out.height; ++y)
    {
        for (int x = 0; x < out.width; ++x)
        {
            // Premultiplied components average without darkening transparent edges.
            int sum[4] = {};
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                {
                    const int sx = juce::jmin(2 * x + dx, in.width - 1),
                              sy = juce::jmin(2 * y + dy, in.height - 1);
                    const auto* p = reinterpret_cast<const juce::PixelARGB*>(in.getPixelPointer(sx, sy));
                    sum[0] += p->getAlpha();
                    sum[1] += p->getRed();
                    sum[2] += p->getGreen();
                    sum[3] += p->getBlue();
                }
            auto* q = reinterpret_cast<juce::PixelARGB*>(out.getPixelPointer(x, y));
            q->setARGB((juce::uint8)((sum[0] + 2) / 4), (juce::uint8)((sum[1] + 2) / 4),
                       (juce::uint8)((sum[2] + 2) / 4), (juce::uint8)((sum[3] + 2) / 4));
        }
    }
    return half;
}

void plotLine(juce::Image::BitmapData& data, int x0, int y0, int x1, int y1, juce::Colour colour)
{
    constexpr int reach = 1 << 16;
    const auto far = [](int v) { return v < -reach || v > reach; };
    if (far(x0) || far(y0) || far(x1) || far(y1))
        return;

    walkLine(x0, y0, x1, y1,
             [&](int x, int y)
             {
                 if (x >= 0 && y >= 0 && x < data.width && y < data.height)
                     data.setPixelColour(x, y, colour);
             });
}
} // namespace EditorDisplay
