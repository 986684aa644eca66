/*
 * Runs the four bands in series, then the colour stage, and crossfades the result with the dry
 * input by the eqOn ramp. Each chunk, every band first decides whether it designs per sample. With
 * no shape moving, the chunk is cut into stretches at the samples where a band takes new
 * coefficients; otherwise every sample runs every band in turn. Dynamic bands detect each sample
 * before any band touches it, and the cut and level readings are published after each chunk.
 */
#include "dsp/eq/ConsoleEq.h"

#include <algorithm>

ConsoleEq::ConsoleEq(Colour colourChoice)
    : bands{EqBand(EqBand::low), EqBand(EqBand::lowMid), EqBand(EqBand::highMid), EqBand(EqBand::high)},
      colourBypassed(colourChoice == Colour::bandsOnly)
{
}

void ConsoleEq::prepare(double sampleRate)
{
    for (auto& b : bands)
        b.prepare(sampleRate);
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

void ConsoleEq::setSettings(const Settings& settings, Transition transition)
{
    // Taken before moveRamp changes the target, so switching on from fully off is recognised.
    const bool wasIdleOff = isIdleOff();
    moveRamp(eqOn, settings.eqOn ? 1.0f : 0.0f, transition);

    // On restart the bands jump frequency and gain and clear their filters, and the colour stage
    // is cleared.
    const bool restart = settings.eqOn && (transition == Transition::jump || wasIdleOff);
    for (size_t i = 0; i < bands.size(); ++i)
        bands[i].setSettings(settings.bands[i], transition, restart);
    if (restart)
        colour.reset();
}

void ConsoleEq::process(float* const* channels, int numChannels, int n)
{
    if (isIdleOff())
    {
        // The ramps still advance by the chunk length, and the readings fall to 0 dB cut and -120
        // dB level.
        for (auto& b : bands)
            b.skipWhileOff(n);
        cutReadings.fill(0.0f);
        levelReadings.fill(-120.0f);
        return;
    }

    const int channelCount = std::min(numChannels, 2);
    bool anyDynamic = false, anyPerSample = false;
    for (auto& b : bands)
    {
        // Bands that do not design per sample take their single design for the chunk here.
        b.beginChunk(n);
        anyDynamic |= b.isDynamicThisChunk();
        anyPerSample |= b.designsPerSample();
    }

    bool anyShapeMoving = false;
    for (const auto& b : bands)
        anyShapeMoving |= b.shapeMoving();

    // n must fit maxChunk, because runStretch copies each stretch into arrays of that size.
    if (!anyShapeMoving && n <= EqBand::maxChunk)
    {
        // No filter changes slot within the chunk, so the bands can run over stretches of samples
        // in turn, both channels side by side; a stretch ends where a band takes new coefficients.
        // The result is the same as running every band in series sample by sample.
        int stretchStart = 0;
        // Detection reads sample j before the stretch up to j is written, so it hears the input.
        // The stretch ending at j keeps the old coefficients, and sample j opens the next stretch
        // with the new ones. Example: n = 64 with bands due at 10 and 30 gives stretches 0..10,
        // 10..30 and 30..64.
        if (anyPerSample)
            for (int j = 0; j < n; ++j)
            {
                // The detectors hear the equaliser's input, before any band has touched it.
                if (anyDynamic)
                    for (auto& b : bands)
                        if (b.isDynamicThisChunk())
                            b.detect(channels, channelCount, j);
                bool due[numBands] = {};
                bool anyDue = false;
                for (size_t i = 0; i < bands.size(); ++i)
                    if (bands[i].designsPerSample())
                        anyDue |= due[i] = bands[i].advance(1);
                if (!anyDue)
                    continue;
                runStretch(channels, channelCount, stretchStart, j);
                for (size_t i = 0; i < bands.size(); ++i)
                    if (due[i])
                        bands[i].redesign();
                stretchStart = j;
            }
        runStretch(channels, channelCount, stretchStart, n);
        publishReadings();
        return;
    }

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

        // At c = 0 the output is exactly the input; at c = 1 it is the equalised signal.
        const double c = eqOn.getNextValue();
        if (channelCount == 2)
        {
            const double xl = channels[0][j], xr = channels[1][j];
            double l = xl, r = xr;
            for (auto& b : bands)
                b.processPair(l, r);
            if (!colourBypassed)
            {
                const DoublePair coloured = colour.process(DoublePair(l, r));
                l = coloured.left();
                r = coloured.right();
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
            const double y = colourBypassed ? v : colour.process(v);
            channels[ch][j] = static_cast<float>(x + (y - x) * c);
        }
    }

    publishReadings();
}

void ConsoleEq::runStretch(float* const* channels, int channelCount, int from, int to)
{
    const int length = to - from;
    if (length <= 0)
        return;
    double signal[2][EqBand::maxChunk];
    for (int ch = 0; ch < channelCount; ++ch)
        for (int j = 0; j < length; ++j)
            signal[ch][j] = channels[ch][from + j];
    for (auto& b : bands)
        b.processChunk(signal, channelCount, length);

    double fade[EqBand::maxChunk];
    // One eqOn value per sample, so across all stretches a chunk takes n values, as on the
    // per-sample path.
    for (int j = 0; j < length; ++j)
        fade[j] = eqOn.getNextValue();
    if (!colourBypassed)
    {
        if (channelCount == 2)
            for (int j = 0; j < length; ++j)
            {
                const DoublePair coloured = colour.process(DoublePair(signal[0][j], signal[1][j]));
                signal[0][j] = coloured.left();
                signal[1][j] = coloured.right();
            }
        else
            for (int j = 0; j < length; ++j)
                signal[0][j] = colour.process(signal[0][j]);
    }
    for (int ch = 0; ch < channelCount; ++ch)
        for (int j = 0; j < length; ++j)
        {
            // channels still holds the dry input for these samples, and the crossfade needs it.
            const double x = channels[ch][from + j];
            channels[ch][from + j] = static_cast<float>(x + (signal[ch][j] - x) * fade[j]);
        }
}

void ConsoleEq::publishReadings()
{
    for (size_t i = 0; i < bands.size(); ++i)
    {
        cutReadings[i] = bands[i].cutDb();
        levelReadings[i] = bands[i].levelDb();
    }
}
