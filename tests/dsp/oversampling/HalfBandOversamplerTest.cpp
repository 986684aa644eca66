/*
 * Tests that HalfBandOversampler reproduces the framework's 4x equiripple oversampler sample for
 * sample, matches its magnitude response and fractional delay, treats a missing channel as
 * silence, forgets history on reset and processes without allocating; a last test checks that
 * OversampledSection's latency is a whole number of host samples. The helpers push noise or an
 * impulse through either oversampler in irregular chunks via runRoundTrip, which upsamples each
 * chunk into a 4x work buffer, records it, then downsamples back over the chunk in place. Both
 * oversamplers must be prepared for OversampledSection::maxChunk before any processing.
 */
#include "dsp/oversampling/HalfBandOversampler.h"
#include "common/AllocationCounter.h"
#include "dsp/oversampling/OversampledSection.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace
{
using FrameworkOversampler = juce::dsp::Oversampling<float>;

// The framework's own 4x equiripple oversampler at maximum quality, without its integer-latency
// allpass: the response our oversampler must reproduce.
std::unique_ptr<FrameworkOversampler> frameworkReference(int channels)
{
    // Two stages of 2x give the factor 4; the last two flags turn maximum quality on and integer
    // latency off.
    auto reference = std::make_unique<FrameworkOversampler>(
        static_cast<size_t>(channels), 2, FrameworkOversampler::filterHalfBandFIREquiripple, true, false);
    // Sizes the framework's internal buffers, so no chunk handed to it may exceed maxChunk.
    reference->initProcessing(OversampledSection::maxChunk);
    return reference;
}

HalfBandOversampler prepared(int channels)
{
    HalfBandOversampler oversampler;
    // Uses the same stage designs as OversampledSection, so both tests exercise the filters the
    // section really runs.
    oversampler.prepare(channels, OversampledSection::maxChunk, OversampledSection::firstStage,
                        OversampledSection::secondStage);
    return oversampler;
}

std::vector<std::vector<float>> noise(int channels, int samples, unsigned seed)
{
    // A fixed seed gives identical input on every run and to both oversamplers.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<std::vector<float>> result(static_cast<size_t>(channels), std::vector<float>(samples));
    for (auto& channel : result)
        for (auto& x : channel)
            x = uniform(random);
    return result;
}

// Chunk sizes that do not divide the ring capacities, so the histories wrap at every offset.
const int chunkPattern[] = {32, 1, 7, 32, 19, 3, 32, 31, 16, 5};

struct RoundTrip
{
    // oversampled holds four samples per input sample per channel; output holds one.
    std::vector<std::vector<float>> oversampled, output;
};

// Up, nothing in between, down; both the oversampled signal and the result are kept.
template <typename Up, typename Down>
RoundTrip runRoundTrip(const std::vector<std::vector<float>>& input, Up&& up, Down&& down)
{
    const auto channels = static_cast<int>(input.size());
    const auto samples = static_cast<int>(input[0].size());
    // output starts as a copy of the input because each chunk is processed in place.
    RoundTrip result{std::vector<std::vector<float>>(static_cast<size_t>(channels)), input};
    // Stack buffers for at most two channels, four oversampled samples for each of up to maxChunk
    // input samples; every entry of chunkPattern must fit.
    float work[2][4 * OversampledSection::maxChunk];
    float* workPointers[2] = {work[0], work[1]};
    int start = 0;
    for (int chunk = 0; start < samples; ++chunk)
    {
        // The pattern repeats every 178 samples; the last chunk is cut to what remains, e.g. 5
        // left with pattern entry 32 gives n = 5.
        const int n = std::min(chunkPattern[chunk % std::size(chunkPattern)], samples - start);
        // The second pointer is null for mono, so only one or two channels are supported.
        float* io[2] = {result.output[0].data() + start,
                        channels > 1 ? result.output[1].data() + start : nullptr};
        up(io, n, workPointers);
        for (int c = 0; c < channels; ++c)
            result.oversampled[static_cast<size_t>(c)].insert(
                result.oversampled[static_cast<size_t>(c)].end(), work[c], work[c] + 4 * n);
        down(workPointers, n, io);
        start += n;
    }
    return result;
}

RoundTrip throughOurs(HalfBandOversampler& oversampler, const std::vector<std::vector<float>>& input)
{
    const auto channels = static_cast<int>(input.size());
    return runRoundTrip(
        input,
        [&](float* const* io, int n, float* const* work) { oversampler.processUp(io, channels, n, work); },
        [&](float* const* work, int n, float* const* io) { oversampler.processDown(work, channels, n, io); });
}

RoundTrip throughFramework(FrameworkOversampler& oversampler, const std::vector<std::vector<float>>& input)
{
    const auto channels = static_cast<size_t>(input.size());
    return runRoundTrip(
        input,
        [&](float* const* io, int n, float* const* work)
        {
            // Wraps the caller's chunk; the upsampled block returned lives in the framework's own
            // buffer and is copied out.
            const juce::dsp::AudioBlock<float> block(io, channels, static_cast<size_t>(n));
            const auto up = oversampler.processSamplesUp(block);
            for (size_t c = 0; c < channels; ++c)
                std::copy(up.getChannelPointer(c), up.getChannelPointer(c) + 4 * n, work[c]);
        },
        [&](float* const* work, int n, float* const* io)
        {
            // The framework downsamples from its own buffer, which still holds what it upsampled.
            juce::ignoreUnused(work);
            // processSamplesDown writes into this block, which aliases the chunk, so the result
            // replaces the input.
            juce::dsp::AudioBlock<float> block(io, channels, static_cast<size_t>(n));
            oversampler.processSamplesDown(block);
        });
}

float largestDifference(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b)
{
    // Starts at zero, so empty signals give zero; b must be at least as long as a in every
    // channel.
    float largest = 0.0f;
    for (size_t c = 0; c < a.size(); ++c)
        for (size_t i = 0; i < a[c].size(); ++i)
            largest = std::max(largest, std::abs(a[c][i] - b[c][i]));
    return largest;
}

std::vector<float> impulseResponse(HalfBandOversampler& oversampler, int length)
{
    std::vector<std::vector<float>> impulse(1, std::vector<float>(static_cast<size_t>(length), 0.0f));
    impulse[0][0] = 1.0f;
    // The round trip's impulse response, cut to length host samples.
    return throughOurs(oversampler, impulse).output[0];
}

std::vector<float> impulseResponse(FrameworkOversampler& oversampler, int length)
{
    std::vector<std::vector<float>> impulse(1, std::vector<float>(static_cast<size_t>(length), 0.0f));
    impulse[0][0] = 1.0f;
    return throughFramework(oversampler, impulse).output[0];
}

// Evaluates one DFT bin at a frequency given as a fraction of the host rate (0.5 is Nyquist); at 0
// it is the dB of the sum of all samples.
double magnitudeDb(const std::vector<float>& response, double normalisedFrequency)
{
    std::complex<double> sum;
    for (size_t i = 0; i < response.size(); ++i)
        sum += static_cast<double>(response[i]) *
               std::polar(1.0, -2.0 * juce::MathConstants<double>::pi * normalisedFrequency * i);
    return 20.0 * std::log10(std::abs(sum));
}
} // namespace

// The same filters, the same arithmetic: every oversampled sample and every output sample agrees
// with the framework's stages, whatever the chunk sizes.
TEST(HalfBandOversampler, SamplesMatchTheFrameworksStages)
{
    for (int channels : {1, 2})
    {
        SCOPED_TRACE(channels);
        const auto input = noise(channels, 20000, 5);
        auto ours = prepared(channels);
        auto framework = frameworkReference(channels);
        const auto a = throughOurs(ours, input);
        const auto b = throughFramework(*framework, input);
        // A bound of zero demands bit-identical samples.
        EXPECT_LE(largestDifference(a.oversampled, b.oversampled), 0.0f);
        EXPECT_LE(largestDifference(a.output, b.output), 0.0f);
        // Guards against a pass-through that would trivially agree with itself.
        EXPECT_GT(largestDifference(a.output, input), 0.1f); // the round trip does delay the signal
    }
}

// The round trip's impulse response: the framework's magnitude response at every frequency, and
// symmetric about the delay both report, so it is linear phase with exactly that delay.
TEST(HalfBandOversampler, ResponseAndDelayMatchTheFramework)
{
    auto ours = prepared(1);
    auto framework = frameworkReference(1);
    // In host samples: 238 / 4 = 59.5.
    const auto delay = ours.roundTripDelayOversampled() / 4.0;
    // Fractional because the reference was built without integer latency.
    EXPECT_DOUBLE_EQ(delay, framework->getLatencyInSamples());
    EXPECT_EQ(ours.roundTripDelayOversampled(), 238); // 59.5 host samples

    const auto response = impulseResponse(ours, 256);
    const auto reference = impulseResponse(*framework, 256);
    // Compares magnitudes in steps of 0.005 of the host rate from DC to Nyquist.
    for (double f = 0.0; f <= 0.5; f += 0.005)
        ASSERT_NEAR(magnitudeDb(response, f), magnitudeDb(reference, f), 0.001) << f;
    EXPECT_NEAR(magnitudeDb(response, 0.1), 0.0, 0.01); // within the passband ripple
    EXPECT_NEAR(magnitudeDb(response, 0.43), 0.0, 0.01);

    // Symmetric about 59.5: sample 59 - k mirrors sample 60 + k.
    const auto lastBefore = static_cast<int>(std::floor(delay));
    // With delay 59.5 this gives 59 and 60; equal values would mean a whole-sample delay with no
    // mirror pairs.
    const auto firstAfter = static_cast<int>(std::ceil(delay));
    ASSERT_NE(lastBefore, firstAfter);
    float energy = 0.0f;
    // Pairs 59 with 60, 58 with 61, down to 0 with 119.
    for (int k = 0; k <= lastBefore; ++k)
    {
        ASSERT_NEAR(response[static_cast<size_t>(lastBefore - k)],
                    response[static_cast<size_t>(firstAfter + k)], 1e-6f)
            << k;
        energy +=
            response[static_cast<size_t>(firstAfter + k)] * response[static_cast<size_t>(firstAfter + k)];
    }
    // An all-zero response would pass the symmetry check; half the energy above 0.4 rules it out.
    EXPECT_GT(energy, 0.4f);
    // Beyond sample 119 the finite response must be exactly zero.
    for (size_t i = static_cast<size_t>(firstAfter + lastBefore + 1); i < response.size(); ++i)
        ASSERT_EQ(response[i], 0.0f) << i;
}

TEST(HalfBandOversampler, MissingChannelIsSilenceAndResetForgetsEverything)
{
    const auto input = noise(2, 3000, 9);
    auto stereo = prepared(2);
    // The reference: the left signal beside an explicitly silent right channel.
    std::vector<std::vector<float>> leftOnly{input[0], std::vector<float>(input[0].size(), 0.0f)};
    const auto expected = throughOurs(stereo, leftOnly).output[0];

    // A stereo-prepared oversampler called with one channel: the left result is the same.
    stereo.reset();
    const std::vector<std::vector<float>> mono{input[0]};
    // Calling with one channel must behave as if the second were silent.
    EXPECT_EQ(throughOurs(stereo, mono).output[0], expected);

    // After a reset the history of a different signal leaves no trace.
    stereo.reset();
    throughOurs(stereo, input);
    stereo.reset();
    // Unrelated stereo history, then a reset, must give the same bits as a fresh run.
    EXPECT_EQ(throughOurs(stereo, leftOnly).output[0], expected);

    auto single = prepared(1);
    // A mono-prepared oversampler must agree with the stereo one's left channel.
    EXPECT_EQ(throughOurs(single, mono).output[0], expected);
}

TEST(HalfBandOversampler, ProcessingDoesNotAllocate)
{
    auto oversampler = prepared(2);
    float in[2][32] = {{0.5f}, {-0.5f}};
    // 128 = 4 x 32, room for the largest chunk upsampled.
    float work[2][128];
    float* io[2] = {in[0], in[1]};
    float* up[2] = {work[0], work[1]};
    // Preparation happened above, so only processing is counted.
    const auto before = olvenmark::test::allocationsOnThisThread();
    for (int i = 0; i < 100; ++i)
    {
        // Chunk sizes cycle 1 to 32; downsampling writes back into in, so the signal recirculates.
        oversampler.processUp(io, 2, 1 + i % 32, up);
        oversampler.processDown(up, 2, 1 + i % 32, io);
    }
    EXPECT_EQ(olvenmark::test::allocationsOnThisThread(), before);
}

// The section aligns the round trip to a whole host sample inside the oversampled domain: its delay
// is a whole number of host samples and an impulse comes out symmetric about it.
TEST(OversampledSection, DelayIsAWholeNumberOfHostSamples)
{
    for (double rate : {8000.0, 44100.0, 48000.0, 96000.0, 384000.0})
    {
        SCOPED_TRACE(rate);
        // A 6 ms delay rounded to whole samples, e.g. 288 at 48 kHz and 265 at 44.1 kHz.
        const int tapeDelay = static_cast<int>(std::nearbyint(0.006 * rate));
        OversampledSection section;
        section.prepare(rate, 2, tapeDelay);
        EXPECT_EQ(section.alignmentSamples(), 2);
        // 238 oversampled samples of round trip plus 2 of alignment are 240, exactly 60 host
        // samples.
        EXPECT_EQ(section.latencySamples(), 60 + tapeDelay);

        // The extra 120 samples cover the mirrored tail on both sides of the centre.
        const int length = section.latencySamples() + 120;
        std::vector<float> left(static_cast<size_t>(length), 0.0f), right(left);
        left[0] = 1.0f;
        // A negative impulse one sample later on the right checks that each channel keeps its own
        // timing, centred at latency + 1.
        right[1] = -1.0f;
        for (int start = 0; start < length; start += 32)
        {
            float* chunk[2] = {left.data() + start, right.data() + start};
            section.process(chunk, 2, std::min(32, length - start), 0.0f, 0.0f);
        }
        const auto centre = static_cast<size_t>(section.latencySamples());
        EXPECT_GT(left[centre], 0.8f);
        EXPECT_LT(right[centre + 1], -0.8f);
        // Mirror pairs up to 59 samples either side of each centre.
        for (size_t k = 1; k < 60; ++k)
        {
            ASSERT_NEAR(left[centre - k], left[centre + k], 1e-6f) << k;
            ASSERT_NEAR(right[centre + 1 - k], right[centre + 1 + k], 1e-6f) << k;
            // The centre sample must be the peak of the left response.
            ASSERT_LT(std::abs(left[centre + k]), left[centre]) << k;
        }
    }
}
