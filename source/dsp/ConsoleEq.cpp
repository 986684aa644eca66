/*
 * Runs four equaliser bands in series, then a colour stage, and blends the result against the dry
 * input with a 20 ms on/off ramp (eqOn). setParameters decides whether the bands and the colour
 * stage restart from cleared state. process then takes one of two paths. The block path is used
 * when no band redesigns per sample and the chunk fits EqBand::maxChunk. Otherwise a per-sample
 * path feeds the dynamic detectors the dry input and redesigns before filtering. Both paths finish
 * by copying each band's cut and level into the readings; while idle off, the bands only skip
 * time.
 */
#include "ConsoleEq.h"

#include <algorithm>

ConsoleEq::ConsoleEq()
    : bands{EqBand(EqBand::low), EqBand(EqBand::lowMid), EqBand(EqBand::highMid), EqBand(EqBand::high)}
{
}

void ConsoleEq::prepare(double sampleRate)
{
    for (auto& b : bands)
        b.prepare(sampleRate);
    // The ramp is reset together with the rate so its 20 ms spans the right number of samples at
    // the new rate.
    eqOn.reset(sampleRate, 0.020);
    colour.prepare(sampleRate);
}

void ConsoleEq::reset()
{
    for (auto& b : bands)
        b.reset();
    colour.reset();
    cutReadings.fill(0.0f);
}

void ConsoleEq::setParameters(const Settings& settings, bool snap)
{
    // Read before the new target is set, so a switch-on from a settled off state counts as a
    // restart.
    const bool wasIdleOff = isIdleOff();
    const float target = settings.eqOn ? 1.0f : 0.0f;
    if (snap)
        eqOn.setCurrentAndTargetValue(target);
    else
        eqOn.setTargetValue(target);

    // Bands and colour start from cleared state only when the EQ ends up on and either jumps there
    // or was fully off; a glide between on states keeps the filter memory.
    const bool restart = settings.eqOn && (snap || wasIdleOff);
    for (size_t i = 0; i < bands.size(); ++i)
        bands[i].setParameters(settings.bands[i], snap, restart);
    if (restart)
        colour.reset();
}

void ConsoleEq::process(float* const* channels, int numChannels, int n)
{
    if (isIdleOff())
    {
        // Nothing is filtered, but each band is still told that n samples went by, and the
        // readings drop to 0 dB cut and a -120 dB level.
        for (auto& b : bands)
            b.skipWhileOff(n);
        cutReadings.fill(0.0f);
        levelReadings.fill(-120.0f);
        return;
    }

    // Only the first two channels are touched; any further channel passes through unchanged.
    const int channelCount = std::min(numChannels, 2);
    bool anyDynamic = false, anyPerSample = false;
    for (auto& b : bands)
    {
        b.beginChunk(n);
        anyDynamic |= b.isDynamicThisChunk();
        anyPerSample |= b.designsPerSample();
    }

    // The signal buffer holds EqBand::maxChunk samples, so a longer chunk falls back to the
    // per-sample path even when no design changes.
    if (!anyPerSample && n <= EqBand::maxChunk)
    {
        // Every design holds for the whole chunk, so each band can run over the chunk in turn; the
        // result is the same as running the bands in series sample by sample.
        double signal[2][EqBand::maxChunk];
        for (int ch = 0; ch < channelCount; ++ch)
            for (int j = 0; j < n; ++j)
                signal[ch][j] = channels[ch][j];
        for (auto& b : bands)
            b.processChunk(signal, channelCount, n);

        double fade[EqBand::maxChunk];
        // One ramp value per sample index, drawn before the channel loop so both channels share
        // it; drawing inside that loop would advance the ramp twice per sample.
        for (int j = 0; j < n; ++j)
            fade[j] = eqOn.getNextValue();
        for (int ch = 0; ch < channelCount; ++ch)
            for (int j = 0; j < n; ++j)
            {
                const double x = channels[ch][j];
                const double y = colourBypassed ? signal[ch][j] : colour.process(ch, signal[ch][j]);
                // A linear blend: a fade of 0 gives the dry x, 1 gives y, and 0.5 gives their
                // midpoint.
                channels[ch][j] = static_cast<float>(x + (y - x) * fade[j]);
            }
        publishReadings();
        return;
    }

    // Per-sample path: detection and redesign must happen before each sample is filtered.
    for (int j = 0; j < n; ++j)
    {
        if (anyPerSample)
        {
            // The detectors hear the equaliser's input, before any band has touched it.
            if (anyDynamic)
                for (auto& b : bands)
                    if (b.isDynamicThisChunk())
                        b.detect(channels, channelCount, j);
            for (auto& b : bands)
                if (b.designsPerSample())
                    b.design(1);
        }

        // One ramp value per sample, shared by every channel of that sample.
        const double c = eqOn.getNextValue();
        if (channelCount == 2)
        {
            const double xl = channels[0][j], xr = channels[1][j];
            double l = xl, r = xr;
            for (auto& b : bands)
                b.processPair(l, r);
            if (!colourBypassed)
            {
                l = colour.process(0, l);
                r = colour.process(1, r);
            }
            channels[0][j] = static_cast<float>(xl + (l - xl) * c);
            channels[1][j] = static_cast<float>(xr + (r - xr) * c);
            continue;
        }
        for (int ch = 0; ch < channelCount; ++ch)
        {
            const double x = channels[ch][j];
            double v = x;
            for (auto& b : bands)
                v = b.process(ch, v);
            const double y = colourBypassed ? v : colour.process(ch, v);
            channels[ch][j] = static_cast<float>(x + (y - x) * c);
        }
    }

    publishReadings();
}

void ConsoleEq::publishReadings()
{
    for (size_t i = 0; i < bands.size(); ++i)
    {
        cutReadings[i] = bands[i].cutDb();
        levelReadings[i] = bands[i].levelDb();
    }
}
