/*
 * Runs the section's chain on host-rate chunks. prepare derives the alignment and latency from the
 * oversampler's round trip, prepares the compressor, tape and bias stage, then clears all state.
 * process cuts each call at the compressor's makeup steps, and processPiece runs each piece up,
 * through compressor, tape and bias stage in that order, and back down in place.
 */
#include "dsp/oversampling/OversampledSection.h"

#include <algorithm>

void OversampledSection::prepare(double hostRate, int numChannels, int tapeDelaySamples)
{
    const double oversampledRate = factor * hostRate;

    oversampler.prepare(numChannels, maxChunk, firstStage, secondStage);
    const auto roundTrip = oversampler.roundTripDelayOversampled();
    // Pads the round trip up to the next multiple of factor: with factor 4 and a round trip of 10
    // oversampled samples, 10 % 4 = 2 gives alignment 2, and (10 + 2) / 4 = 3 host samples; a
    // round trip of 8 gives 0.
    alignment = (factor - roundTrip % factor) % factor;
    latency = (roundTrip + alignment) / factor + tapeDelaySamples;

    compressor.prepare(hostRate, factor);
    tape.prepare(oversampledRate, tapeDelaySamples, alignment);
    biasStage.prepare(hostRate, factor);
    reset();
}

void OversampledSection::reset()
{
    oversampler.reset();
    compressor.reset();
    tape.reset();
    biasStage.reset();
}

float OversampledSection::process(float* const* channels, int numChannels, int n, float tapeOnStart,
                                  float tapeOnEnd)
{
    jassert(n <= maxChunk && numChannels <= 2);

    // Cut the call at the steps of the compressor's automatic makeup; a call that is a whole
    // period, as every chunk of a block that is a multiple of 32 samples is, runs as one piece.
    float reduction = 0.0f;
    for (int done = 0; done < n;)
    {
        const int piece = std::min(n - done, compressor.samplesToMakeupStep());
        // The ramp runs over the whole call, not the piece, so neighbouring pieces meet at the
        // same value. For n = 32 and a cut at 16, it gives start + (end - start) * 0.5. Both ends
        // return the given values exactly.
        auto rampAt = [&](int i)
        {
            return i == 0   ? tapeOnStart
                   : i == n ? tapeOnEnd
                            : tapeOnStart +
                                  (tapeOnEnd - tapeOnStart) * static_cast<float>(i) / static_cast<float>(n);
        };
        // A mono call has no second channel, so its piece pointer is null.
        float* pieceChannels[2] = {channels[0] + done, numChannels > 1 ? channels[1] + done : nullptr};
        // The call reports the largest reduction of its pieces, or 0 when n is 0.
        reduction = std::max(
            reduction, processPiece(pieceChannels, numChannels, piece, rampAt(done), rampAt(done + piece)));
        done += piece;
    }
    return reduction;
}

float OversampledSection::processPiece(float* const* channels, int numChannels, int n, float tapeOnStart,
                                       float tapeOnEnd)
{
    float* upChannels[2] = {work[0], work[1]};
    oversampler.processUp(channels, numChannels, n, upChannels);
    const int m = factor * n;

    // Takes the host-sample count n, while the buffers hold m = factor * n oversampled samples.
    const float gainReduction = compressor.process(upChannels, numChannels, n);

    tape.process(upChannels, numChannels, m, tapeOnStart, tapeOnEnd);
    biasStage.process(upChannels, numChannels, m, tapeOnStart, tapeOnEnd);

    oversampler.processDown(upChannels, numChannels, n, channels);
    return gainReduction;
}
