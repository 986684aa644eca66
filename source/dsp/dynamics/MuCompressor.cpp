/*
 * Runs the MU character at the oversampled rate as a feedback compressor: the filtered previous
 * output is the detector's input, a soft-knee target can only raise the level envelope (an
 * attack), and releaseEnvelopes() then holds or releases it each sample while a slower follower
 * couples to it when the release is long. The envelope and the ratio factor give the gain
 * reduction, which sets the gain, the colour and a thinning high-pass applied to the current
 * input. updateTimeConstants() needs sampleRate, so prepare() sets the rate first; setRamps()
 * comes before each process().
 */
#include "dsp/dynamics/MuCompressor.h"
#include "dsp/DecibelsAndRounding.h"

#include "dsp/simd/ChannelLanes.h"
#include "dsp/simd/FastMath.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace
{
constexpr double twoPi = 6.283185307179586476925;
constexpr double dbPerNeper = 8.6858896380650365530; // 20 / ln 10
} // namespace

void MuCompressor::prepare(double oversampledRate)
{
    sampleRate = oversampledRate;
    updateTimeConstants(settings.attackSeconds, settings.releaseSeconds);
    // Each attack holds the envelope for 20 ms, 3840 samples at 192 kHz.
    holdSamples = dsprules::roundToSamples(0.02 * sampleRate);

    for (int c = 0; c < 2; ++c)
    {
        lowBandFilter[c].c = FilterDesign::onePoleLowPass(90.0, sampleRate);
        sidechainFilter[c].c = FilterDesign::highPass(35.0, 0.707, sampleRate);
        // The top filter's corner stays at or under 0.45 of the rate and at most 35 kHz, e.g. 21.6
        // kHz at 48 kHz.
        topFilter[c].c = FilterDesign::lowPass(std::min(0.45 * sampleRate, 35000.0), 0.7, sampleRate);
        lowCutFilter[c].c = FilterDesign::onePoleHighPass(25.0, sampleRate);
        colourFilter[c].c = FilterDesign::onePoleLowPass(250.0, sampleRate);
        dcBlocker[c].c = FilterDesign::onePoleHighPass(5.0, sampleRate);
    }
    reset();
}

void MuCompressor::reset()
{
    overEnvelope = slowEnvelope = 0.0;
    holdCounter = 0;
    attackFloor = AttackFloor();
    lastGainReductionDb = 0.0;
    for (int c = 0; c < 2; ++c)
    {
        previousOutput[c] = 0.0f;
        lowBandFilter[c].clear();
        sidechainFilter[c].clear();
        topFilter[c].clear();
        lowCutFilter[c].clear();
        colourFilter[c].clear();
        dcBlocker[c].clear();
        thinningInput[c] = thinningOutput[c] = 0.0;
    }
}

// The envelope's fall for one sample: held after an attack, else released, with the slow follower
// pulling it towards itself in both cases.
void MuCompressor::releaseEnvelopes()
{
    // Coupling pulls the envelope toward the slow follower and is zero unless the release exceeds
    // 0.5 s; during a hold it is the envelope's only fall.
    const double coupling = (overEnvelope - slowEnvelope) * couplingRate;
    if (holdCounter > 0)
    {
        overEnvelope -= coupling;
        --holdCounter;
    }
    else
        overEnvelope -= overEnvelope * releaseRate + coupling;

    // Both envelopes are kept non-negative.
    slowEnvelope = std::max(0.0, slowEnvelope + (overEnvelope - slowEnvelope) * slowFollowRate);
    overEnvelope = std::max(0.0, overEnvelope);
}

void MuCompressor::setSettings(const Settings& s)
{
    if (s.attackSeconds != settings.attackSeconds || s.releaseSeconds != settings.releaseSeconds)
        updateTimeConstants(s.attackSeconds, s.releaseSeconds);
    settings = s;
}

void MuCompressor::setRamps(const CompressorRamps& r)
{
    ramps = r;
    // Scales the ratio so 4:1 gives a factor of 1 and 20:1 gives 5.
    ratioFactorStart = 0.25 * r.ratio.start;
    ratioFactor = 0.25 * r.ratio.end;
}

void MuCompressor::updateTimeConstants(double attack, double release)
{
    const double dt = 1.0 / sampleRate;
    // An attack shorter than 10 µs is held there; outside a hold the envelope loses releaseRate of
    // itself per sample, a time constant of about a third of the release.
    attackCoefficient = 1.0 - std::exp(-dt / std::max(attack, 1e-5));
    releaseRate = 3.0 / (release * sampleRate);
    // The slow follower's share: 0 up to a release of 0.5 s, 1 from 1 s on, e.g. 0.5 at 0.75 s.
    slowAmount = std::clamp(2.0 * (release - 0.5), 0.0, 1.0);
    couplingRate = slowAmount * dt / (0.15 * release);
    slowFollowRate = couplingRate / 4.0;
}

double MuCompressor::attackPeak(double envelope, double threshold)
{
    // The knee's target 2 ln(1 + e^((L - threshold)/2)) equals the envelope E at
    // L = threshold + 2 ln(e^(E/2) - 1) = threshold + E + 2 ln(1 - e^(-E/2)). Below that peak, less a
    // margin far wider than the rounding of the target's own arithmetic, no attack can start.
    if (envelope <= 0.0)
        return 0.0;
    const double half = 0.5 * envelope;
    // log1p keeps the logarithm accurate for large envelopes, where e^(-E/2) is tiny.
    const double levelDb = threshold + envelope + 2.0 * std::log1p(-std::exp(-half));
    // dB to linear, lowered by a factor of 1 - 1e-9 so rounding cannot rule out a real attack.
    return std::exp(levelDb / dbPerNeper) * (1.0 - 1e-9);
}

double MuCompressor::process(float* const* channels, int numChannels, int m)
{
    return numChannels >= 2 ? run<DoublePair>(channels, m) : run<double>(channels, m);
}

template <typename T> double MuCompressor::run(float* const* channels, int m)
{
    const double thresholdStart = ramps.threshold.start, thresholdEnd = ramps.threshold.end;
    const double makeupStart = ramps.makeup.start, makeupEnd = ramps.makeup.end;
    const double mixStart = ramps.mix.start, mixEnd = ramps.mix.end;
    const double thinningScale = twoPi / sampleRate;
    const double step = 1.0 / m;
    double result = 0.0;
    constexpr double twoLn2 = 1.3862943611198906188;

    lanes::SecondOrder<T> sidechain(sidechainFilter), top(topFilter);
    lanes::FirstOrder<T> colour(colourFilter), dc(dcBlocker), lowCut(lowCutFilter), lowBand(lowBandFilter);
    T previous = lanes::fromChannels<T>(previousOutput[0], previousOutput[1]);
    T thinIn = lanes::fromChannels<T>(thinningInput[0], thinningInput[1]);
    T thinOut = lanes::fromChannels<T>(thinningOutput[0], thinningOutput[1]);
    constexpr bool paired = std::is_same_v<T, DoublePair>;
    float* const left = channels[0];
    float* const right = paired ? channels[1] : channels[0];

    for (int i = 0; i < m; ++i)
    {
        const double position = (i + 1) * step;
        const double threshold = thresholdStart + (thresholdEnd - thresholdStart) * position;
        const double makeup = makeupStart + (makeupEnd - makeupStart) * position;
        const double mix = mixStart + (mixEnd - mixStart) * position;
        const double factor = ratioFactorStart + (ratioFactor - ratioFactorStart) * position;

        // Feedback: the detector reads the previous output through the sidechain filter (35 Hz),
        // taking the larger channel; the floor below is 1e-6, -120 dB, so the logarithm stays
        // finite.
        const double peak =
            std::max(0.0, lanes::largest(lanes::abs(sidechain.run(sidechainFilter[0].c, previous))));
        const double clampedPeak = std::max(peak, 1e-6);

        // Only a target above the envelope changes anything (an attack). The knee's output never
        // exceeds max(L - threshold, 0) + 2 ln 2, and a cheap bound of that often rules an attack out.
        // Past that, the peak at which the target reaches the envelope rises with the envelope, so
        // the one for an envelope a little below the present one rules attacks out for as long as
        // the envelope stays between it and a little above: through a hold, and for hundreds of
        // samples of a release, the peak alone decides.
        bool mayAttack =
            std::max(lanes::levelUpperBoundDb(clampedPeak) - threshold, 0.0) + twoLn2 >= overEnvelope;
        if (mayAttack)
        {
            // The cached floor holds while the threshold is unchanged and the envelope lies
            // between 63/64 and 9/8 of the one it was computed for: from E = 8 that is 7.875 to 9.
            if (!(threshold == attackFloor.threshold && overEnvelope >= attackFloor.envelope &&
                  overEnvelope <= attackFloor.highestEnvelope))
            {
                attackFloor.threshold = threshold;
                attackFloor.envelope = overEnvelope * (1.0 - 1.0 / 64.0);
                attackFloor.highestEnvelope = overEnvelope * (1.0 + 1.0 / 8.0);
                attackFloor.peak = attackPeak(attackFloor.envelope, threshold);
            }
            // A peak below the floor cannot give a target above the envelope, so the exact knee is
            // skipped.
            mayAttack = clampedPeak >= attackFloor.peak;
        }
        if (mayAttack)
        {
            const double level = dbPerNeper * fastmath::log(clampedPeak);
            // Softplus knee: at the threshold w = 0 and the target is 2 ln 2 ≈ 1.39 dB; above w =
            // 30 softplus equals w to within e^-30, so the exp is skipped.
            double w = (level - threshold) / 2.0;
            if (w <= 30.0)
                w = fastmath::log1p(fastmath::exp(w));
            const double target = 2.0 * w;
            if (target > overEnvelope)
            {
                holdCounter = holdSamples;
                overEnvelope += (target - overEnvelope) * attackCoefficient;
            }
        }

        // Runs after any attack, so a hold set on this sample starts counting at once.
        releaseEnvelopes();

        const double e = overEnvelope;
        if (e != gainFor.envelope || factor != gainFor.factor)
        {
            // Reduction soft-limited below 40 dB: e = 2 at a factor of 1 gives 40 tanh(8 / 40) ≈
            // 7.9 dB. The thinning coefficient sets a one-pole high-pass whose corner, min(2.5 gr,
            // 40) Hz, rises with the reduction; at 0 dB it is 1 and passes the signal.
            const double gr = 40.0 * fastmath::tanh((e + 1.5 * e * e) * factor * (1.0 / 40.0));
            gainFor = {e, factor, gr, fastmath::gainFromDb(-gr),
                       1.0 / (1.0 + thinningScale * std::min(2.5 * gr, 40.0))};
        }
        const double gr = gainFor.gainReductionDb;
        const double gain = gainFor.gain;
        const double thinning = gainFor.thinning;
        result = std::max(result, gr * mix);

        const double evenAmount = 0.0016 * gr;
        const double colourAmount = 0.0016 + 0.0025 * gr;

        const T x = lanes::fromChannels<T>(left[i], right[i]);
        const T h = lanes::clamp(x, -4.0, 4.0);
        // The clamp and a small cubic term come before the gain here, while the FET character
        // clamps after it.
        const T u = (h + 0.0126 * h * h * h) * gain;
        const T col = colour.run(colourFilter[0].c, u);
        T v = u + evenAmount * u * u + colourAmount * col * col;
        v = dc.run(dcBlocker[0].c, v);
        v = lowCut.run(lowCutFilter[0].c, v);
        v = top.run(topFilter[0].c, v);
        // Thinning high-pass: y = k (y_prev + v - v_prev), its states carried across calls.
        const T y = thinning * (thinOut + v - thinIn);
        thinIn = v;
        thinOut = y;
        const T low = lowBand.run(lowBandFilter[0].c, y);
        // Replaces the band from the 90 Hz low-pass with a tanh-saturated copy before the output
        // feeds the next sample's detector.
        const T o = y + fastmath::tanh(0.7 * low) * (1.0 / 0.7) - low;
        previous = lanes::toFloat(o);
        lanes::toFloatChannels(x + (o * makeup - x) * mix, left[i], right[i]);
        // Overwritten every sample, so after the call it holds the last sample's reduction.
        lastGainReductionDb = gr;
    }

    // States written back so the next call continues the same signal.
    sidechain.store(sidechainFilter);
    top.store(topFilter);
    colour.store(colourFilter);
    dc.store(dcBlocker);
    lowCut.store(lowCutFilter);
    lowBand.store(lowBandFilter);
    double prev[2] = {previousOutput[0], previousOutput[1]};
    lanes::toChannels(previous, prev[0], prev[1]);
    previousOutput[0] = static_cast<float>(prev[0]);
    previousOutput[1] = static_cast<float>(prev[1]);
    lanes::toChannels(thinIn, thinningInput[0], thinningInput[1]);
    lanes::toChannels(thinOut, thinningOutput[0], thinningOutput[1]);
    return result;
}
