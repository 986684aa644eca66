#include "dsp/oversampling/HalfBandOversampler.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>

void HalfBandOversampler::MirroredHistory::prepare(int historyFrames, int maxChunkFrames, int numChannels)
{
    history = historyFrames;
    capacity = historyFrames + maxChunkFrames;
    stride = numChannels;
    data.assign(static_cast<size_t>(2 * capacity * stride), 0.0f);
    writeIndex = 0;
}

void HalfBandOversampler::MirroredHistory::clear()
{
    std::fill(data.begin(), data.end(), 0.0f);
    writeIndex = 0;
}

void HalfBandOversampler::HalfBand::design(float transitionWidth, float stopbandDb, float gain)
{
    const auto coefficients =
        juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod(transitionWidth, stopbandDb);
    const auto* taps = coefficients->getRawCoefficients();
    const auto length = static_cast<int>(coefficients->getFilterOrder()) + 1;

    halfOrder = (length - 3) / 4;
    jassert(length == 4 * halfOrder + 3 && taps[2 * halfOrder + 1] == 0.5f);

    pairs.resize(static_cast<size_t>(halfOrder + 1));
    for (int p = 0; p <= halfOrder; ++p)
        pairs[static_cast<size_t>(p)] = taps[2 * p] * gain;
}

void HalfBandOversampler::prepare(int numChannels, int maxHostSamples, const StageDesign& first,
                                  const StageDesign& second)
{
    channels = std::clamp(numChannels, 1, maxChannels);
    maxSamples = std::max(1, maxHostSamples);

    // Upsampling inserts a zero after every sample, which halves the level: the up filters carry a
    // gain of 2. Scaling a coefficient by 2 is exact, so this matches filtering twice the input.
    const StageDesign* designs[2] = {&first, &second};
    for (int s = 0; s < 2; ++s)
    {
        auto& stage = stages[s];
        stage.up.design(designs[s]->transitionWidthUp, designs[s]->stopbandDbUp, 2.0f);
        stage.down.design(designs[s]->transitionWidthDown, designs[s]->stopbandDbDown, 1.0f);

        // Stage s works on chunks of maxSamples << s frames at its input rate.
        const auto inputFrames = maxSamples << s;
        stage.upInput.prepare(2 * stage.up.halfOrder + 1, inputFrames, channels);
        stage.downEven.prepare(2 * stage.down.halfOrder + 1, inputFrames, channels);
        stage.downOdd.prepare(stage.down.halfOrder + 1, inputFrames, channels);
    }

    scratch.assign(static_cast<size_t>(2 * maxSamples * channels), 0.0f);

    // Each filter of length 4h + 3 delays by 2h + 1 samples of its own (doubled) rate; the first
    // stage's samples are two oversampled samples long.
    auto delayOf = [](const HalfBand& filter) { return 2 * filter.halfOrder + 1; };
    roundTripDelay = 2 * (delayOf(stages[0].up) + delayOf(stages[0].down)) + delayOf(stages[1].up) +
                     delayOf(stages[1].down);

    reset();
}

void HalfBandOversampler::reset()
{
    for (auto& stage : stages)
    {
        stage.upInput.clear();
        stage.downEven.clear();
        stage.downOdd.clear();
    }
}

void HalfBandOversampler::foldedBranch(const HalfBand& filter, const float* x, float* out, int count) const
{
    const int stride = channels;
    const auto* pair = filter.pairs.data();
    const int numPairs = filter.halfOrder + 1;
    const int span = (2 * filter.halfOrder + 1) * stride;

    // Blocks of outputs kept in registers across all taps; the sum runs over the pairs from the
    // outermost inwards, as the framework's stages add them. The stride is read at run time on
    // purpose: given a constant stride the compiler tries to reuse the overlapping loads of
    // neighbouring pairs and loses the vector form.
    constexpr int block = 16;
    int k = 0;
    for (; k + block <= count; k += block)
    {
        float acc[block];
        {
            const float* newer = x + k;
            const float* older = x + k - span;
            for (int t = 0; t < block; ++t)
                acc[t] = (newer[t] + older[t]) * pair[0];
        }
        for (int p = 1; p < numPairs; ++p)
        {
            const float* newer = x + k - p * stride;
            const float* older = x + k - span + p * stride;
            const float weight = pair[p];
            for (int t = 0; t < block; ++t)
                acc[t] += (newer[t] + older[t]) * weight;
        }
        for (int t = 0; t < block; ++t)
            out[k + t] = acc[t];
    }

    for (; k < count; ++k)
    {
        float acc = (x[k] + x[k - span]) * pair[0];
        for (int p = 1; p < numPairs; ++p)
            acc += (x[k - p * stride] + x[k - span + p * stride]) * pair[p];
        out[k] = acc;
    }
}

void HalfBandOversampler::processUp(const float* const* input, int numChannels, int n,
                                    float* const* oversampled)
{
    jassert(n <= maxSamples);
    if (channels == 2)
        up<2>(input, numChannels, n, oversampled);
    else
        up<1>(input, numChannels, n, oversampled);
}

void HalfBandOversampler::processDown(const float* const* oversampled, int numChannels, int n,
                                      float* const* output)
{
    jassert(n <= maxSamples);
    if (channels == 2)
        down<2>(oversampled, numChannels, n, output);
    else
        down<1>(oversampled, numChannels, n, output);
}

template <int Channels>
void HalfBandOversampler::up(const float* const* input, int numChannels, int n, float* const* oversampled)
{
    const int used = std::min(numChannels, Channels);
    float frame[Channels] = {};
    float* const temp = scratch.data();

    // Host rate to 2x: even outputs from the folded branch, odd outputs are the input h samples ago
    // (the centre tap 0.5 times the upsampling gain 2).
    auto& first = stages[0];
    for (int i = 0; i < n; ++i)
    {
        for (int c = 0; c < used; ++c)
            frame[c] = input[c][i];
        first.upInput.push<Channels>(frame);
    }
    const float* x = first.upInput.chunkStart(n);
    foldedBranch(first.up, x, temp, n * Channels);

    auto& second = stages[1];
    const float* centre = x - first.up.halfOrder * Channels;
    for (int i = 0; i < n; ++i)
    {
        second.upInput.push<Channels>(temp + i * Channels);
        second.upInput.push<Channels>(centre + i * Channels);
    }

    // 2x to 4x, written out per channel.
    const int m = 2 * n;
    const float* x2 = second.upInput.chunkStart(m);
    foldedBranch(second.up, x2, temp, m * Channels);
    const float* centre2 = x2 - second.up.halfOrder * Channels;
    for (int c = 0; c < used; ++c)
    {
        float* out = oversampled[c];
        for (int j = 0; j < m; ++j)
        {
            out[2 * j] = temp[j * Channels + c];
            out[2 * j + 1] = centre2[j * Channels + c];
        }
    }
}

template <int Channels>
void HalfBandOversampler::down(const float* const* oversampled, int numChannels, int n, float* const* output)
{
    const int used = std::min(numChannels, Channels);
    float even[Channels] = {}, odd[Channels] = {};
    float* const temp = scratch.data();

    // 4x to 2x: the even phase goes through the folded branch, the odd phase meets the centre tap.
    auto& second = stages[1];
    const int m = 2 * n;
    for (int j = 0; j < m; ++j)
    {
        for (int c = 0; c < used; ++c)
        {
            even[c] = oversampled[c][2 * j];
            odd[c] = oversampled[c][2 * j + 1];
        }
        second.downEven.push<Channels>(even);
        second.downOdd.push<Channels>(odd);
    }
    foldedBranch(second.down, second.downEven.chunkStart(m), temp, m * Channels);

    auto& first = stages[0];
    const float* centre2 = second.downOdd.chunkStart(m) - (second.down.halfOrder + 1) * Channels;
    for (int j = 0; j < m; j += 2)
    {
        float y[2 * Channels];
        for (int c = 0; c < 2 * Channels; ++c)
            y[c] = temp[j * Channels + c] + centre2[j * Channels + c] * 0.5f;
        first.downEven.push<Channels>(y);
        first.downOdd.push<Channels>(y + Channels);
    }

    // 2x to the host rate.
    foldedBranch(first.down, first.downEven.chunkStart(n), temp, n * Channels);
    const float* centre = first.downOdd.chunkStart(n) - (first.down.halfOrder + 1) * Channels;
    for (int c = 0; c < used; ++c)
    {
        float* out = output[c];
        for (int i = 0; i < n; ++i)
            out[i] = temp[i * Channels + c] + centre[i * Channels + c] * 0.5f;
    }
}
