/*
 * Changes stereo width per sample in mid/side form. prepare must run first: it sizes the mid delay
 * ring and the allpass buffers from the sample rate and designs the filters, then clears
 * everything through reset. Without it the empty ring makes process return with the audio
 * untouched. setSettings only moves the width ramp and the mode. process feeds every sample
 * through the delays and filters, rebuilding left and right only when the width is away from 1.
 */
#include "dsp/output/WidthStage.h"
#include "dsp/DecibelsAndRounding.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double butterworthQ = 0.7071068;
constexpr double allpassTimes[3] = {0.0029, 0.0043, 0.0067};
} // namespace

// An allpass with coefficient 0.5 and a delay of the buffer's length: y[n] = 0.5·y[n−D] + x[n−D] −
// 0.5·x[n].
float WidthStage::AllpassLine::process(float x)
{
    auto& stored = buffer[static_cast<size_t>(position)];
    const float t = stored - 0.5f * x;
    stored = 0.5f * t + x;
    if (++position == static_cast<std::int64_t>(buffer.size()))
        position = 0;
    return t;
}

void WidthStage::prepare(double newSampleRate)
{
    sampleRate = newSampleRate;
    width.reset(sampleRate, 0.030);
    // Four slots longer than the Haas delay, so reading that far back stays inside the ring; at 48
    // kHz: ceil(336) + 4 = 340 slots, tap 336.
    midDelay.assign(static_cast<size_t>(std::ceil(0.007 * sampleRate)) + 4, 0.0f);
    haasDelay = dsprules::roundToSamples(0.007 * sampleRate);
    allpassTap = dsprules::roundToSamples(0.003 * sampleRate);

    for (auto& section : midHighPass)
        section.c = FilterDesign::highPass(150.0, butterworthQ, sampleRate);
    for (auto& section : sideHighPass)
        section.c = FilterDesign::highPass(130.0, butterworthQ, sampleRate);
    sidePresence.c = FilterDesign::onePoleHighPass(1500.0, sampleRate);
    midPresence.c = FilterDesign::onePoleHighPass(800.0, sampleRate);

    // One extra slot makes the loop delay ceil(t·rate) + 1, e.g. 0.0029 · 48000 → 140 + 1 = 141
    // samples.
    for (int i = 0; i < 3; ++i)
        allpasses[i].buffer.assign(static_cast<size_t>(std::ceil(allpassTimes[i] * sampleRate)) + 1, 0.0f);

    reset();
}

void WidthStage::reset()
{
    std::fill(midDelay.begin(), midDelay.end(), 0.0f);
    writeIndex = 0;

    for (auto* section : {&midHighPass[0], &midHighPass[1], &sideHighPass[0], &sideHighPass[1]})
        section->clear();
    sidePresence.clear();
    midPresence.clear();

    for (auto& line : allpasses)
    {
        std::fill(line.buffer.begin(), line.buffer.end(), 0.0f);
        line.position = 0;
    }
}

void WidthStage::setSettings(const Settings& settings, Transition transition)
{
    moveRamp(width, settings.width, transition);
    mode = settings.mode;
}

void WidthStage::process(float* const* channels, int numChannels, int n)
{
    // The glide advances before the early return, so it stays in step with the host even on mono
    // input.
    const float widthStart = width.getCurrentValue();
    const float widthEnd = width.skip(n);
    if (numChannels < 2 || midDelay.empty())
        return;

    const bool unchanged = widthStart == 1.0f && widthEnd == 1.0f;
    const int ringSize = static_cast<int>(midDelay.size());
    float* left = channels[0];
    float* right = channels[1];

    for (int i = 0; i < n; ++i)
    {
        const float xl = left[i];
        const float xr = right[i];
        const float mid = (xl + xr) * 0.5f;
        const double side = (static_cast<double>(xl) - static_cast<double>(xr)) * 0.5;

        // Written before the read, so a tap of d samples reads the input from exactly d samples
        // ago.
        midDelay[static_cast<size_t>(writeIndex)] = mid;
        const auto samplesAgo = [&](int delay)
        {
            const int index = writeIndex - delay;
            return midDelay[static_cast<size_t>(index < 0 ? index + ringSize : index)];
        };

        float delayedMid;
        if (mode == Mode::allpass)
        {
            delayedMid = samplesAgo(allpassTap);
            for (auto& line : allpasses)
                delayedMid = line.process(delayedMid);
        }
        else
        {
            delayedMid = samplesAgo(haasDelay);
        }

        if (++writeIndex == ringSize)
            writeIndex = 0;

        const double m = midHighPass[1].process(midHighPass[0].process(delayedMid));
        const double o = midPresence.process(m);
        const double decor = 0.6 * o + 0.4 * m;

        const double b = sideHighPass[1].process(sideHighPass[0].process(side));
        const double p = sidePresence.process(b);

        // The filters above still ran, so their state is current when the width leaves 100 %.
        if (unchanged)
            continue;

        // Reaches widthEnd on the chunk's last sample (i = n − 1), not on the first.
        const float w =
            widthStart + (widthEnd - widthStart) * static_cast<float>(i + 1) / static_cast<float>(n);
        float s;
        if (w <= 1.0f)
        {
            s = static_cast<float>(side) * w;
        }
        else
        {
            // Crossfade weight for the enhanced side: width 1.0 → 0, 1.25 → 0.5, 1.5 → 1.
            const double k = std::min(2.0 * (static_cast<double>(w) - 1.0), 1.0);
            s = static_cast<float>(k * (b + 2.1622777 * (0.7 * p + 0.3 * b)) + (1.0 - k) * side +
                                   k * 0.56 * decor);
        }

        left[i] = mid + s;
        right[i] = mid - s;
    }
}
