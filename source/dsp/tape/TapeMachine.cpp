// The tape machine in one file for now: its stages (input stage, emphasis, hysteresis, head
// response, playback saturation, DC blocker) run interleaved sample by sample in the stage loop,
// which is where its speed comes from, and the glide keeps per-sample values for all of them.
// Splitting it into stage classes is the planned restructuring, done with the fast paths' tests.

#include "dsp/tape/TapeMachine.h"
#include "dsp/DecibelsAndRounding.h"

#include "dsp/simd/ChannelLanes.h"
#include "dsp/simd/FastMath.h"

#include <algorithm>
#include <cmath>

namespace
{
struct SmoothingRule
{
    bool geometric;
    double tolerance; // of |ln(target / current)| when geometric, else of |target - current|
};

constexpr SmoothingRule rules[TapeMachine::numSmoothed] = {
    {true, 1e-4},  // emphasisTime
    {false, 1e-4}, // levelReferenceDb
    {true, 1e-4},  // bumpFrequency
    {false, 1e-4}, // bumpGainDb
    {false, 1e-5}, // bumpQ
    {true, 1e-4},  // lowCutFrequency
    {true, 1e-4},  // dipFrequency
    {false, 1e-4}, // dipGainDb
    {true, 1e-4},  // highCutFrequency
    {false, 1e-6}, // speedFactor
    {false, 1e-5}, // reversibility
    {true, 1e-4},  // airShelfFrequency
    {false, 1e-4}, // airShelfGainDb
    {false, 1e-4}, // driveDb (derived, not smoothed)
    {false, 1e-9}, // wowDepth
    {false, 1e-4}, // mix
    {false, 1e-6}, // saturationDrive
    {false, 1e-6}, // biasDriveScale
};

double driveDbOf(double saturationDrive, double biasScale)
{
    return 30.0 * std::clamp(saturationDrive * biasScale, 0.0, 1.0) - 12.0;
}

// Gain A of the hysteresis drive over the reversibility: piecewise linear through these points,
// constant outside them.
double reversibilityGain(double c)
{
    constexpr double xs[] = {0.55, 0.6, 0.65, 0.7, 0.75, 0.8, 0.9, 0.95};
    constexpr double ys[] = {1.0, 1.15, 1.25, 1.335, 1.42, 1.46, 1.46, 1.43};
    if (c <= xs[0])
        return ys[0];
    for (int i = 1; i < 8; ++i)
        if (c <= xs[i])
            return ys[i - 1] + (ys[i] - ys[i - 1]) * (c - xs[i - 1]) / (xs[i] - xs[i - 1]);
    return ys[7];
}

using PairedFirstOrder = lanes::FirstOrder<DoublePair>;
using PairedSecondOrder = lanes::SecondOrder<DoublePair>;

double libraryTanh(double x)
{
    return std::tanh(x);
}

double fastTanh(double x)
{
    return fastmath::tanh(x);
}

// Input stage: soft saturation of the content below the band filter, normalised to unity
// small-signal gain and no offset.
constexpr double inputDriveShape = 0.7;
constexpr double inputOffset = 0.006;

// Playback stage, with its constants in single precision.
constexpr double playbackShape = static_cast<double>(0.9f);
constexpr double playbackOffset = static_cast<double>(0.01f);
constexpr double playbackDrive = static_cast<double>(0.4f);
} // namespace

void TapeMachine::prepare(double oversampledRate, int hostDelaySamples, int alignmentSamples)
{
    sampleRate = oversampledRate;
    smoothingCoefficient = 1.0 - std::exp(-1.0 / (0.025 * sampleRate));
    biasDriveCoefficient = 1.0 - std::exp(-1.0 / (0.25 * sampleRate));
    wow.prepare(oversampledRate, hostDelaySamples, alignmentSamples);
    if (now[emphasisTime] <= 0.0)
        setParameters(2.0, 0.2, 0.25, 1.0, true);
    design();
    reset();
}

void TapeMachine::reset()
{
    wow.reset();
    resetFilters();
}

void TapeMachine::resetFilters()
{
    for (auto& s : states)
        s = ChannelState();
    for (auto& h : hysteresis)
        h.clear();
}

void TapeMachine::setParameters(double tapeType, double saturation01, double biasScale, double wowFlutter01,
                                double mix01, bool snap)
{
    const auto profile = TapeTypeProfile::at(tapeType);
    const double w = std::clamp(wowFlutter01, 0.0, 1.0);
    goal[emphasisTime] = profile.emphasisTime;
    goal[levelReferenceDb] = profile.levelReferenceDb;
    goal[bumpFrequency] = profile.bumpFrequency;
    goal[bumpGainDb] = profile.bumpGainDb;
    goal[bumpQ] = profile.bumpQ;
    goal[lowCutFrequency] = profile.lowCutFrequency;
    goal[dipFrequency] = profile.dipFrequency;
    goal[dipGainDb] = profile.dipGainDb;
    goal[highCutFrequency] = profile.highCutFrequency;
    goal[speedFactor] = profile.speedFactor;
    goal[reversibility] = profile.reversibility;
    goal[airShelfFrequency] = profile.airShelfFrequency;
    goal[airShelfGainDb] = profile.airShelfGainDb;
    goal[saturationDrive] = saturation01;
    goal[biasDriveScale] = biasScale;
    goal[driveDb] = driveDbOf(saturation01, biasScale);
    goal[wowDepth] = 0.015 * w * w * profile.wowScale;
    goal[mix] = std::clamp(mix01, 0.0, 1.0);

    if (snap)
    {
        std::copy(std::begin(goal), std::end(goal), std::begin(now));
        pending = false;
        design();
    }
    else
    {
        pending = !std::equal(std::begin(goal), std::end(goal), std::begin(now));
    }
}

void TapeMachine::smooth()
{
    const double a = smoothingCoefficient;
    bool moving = false;
    for (int i = 0; i < numSmoothed; ++i)
    {
        if (i == driveDb)
            continue;
        double& value = now[i];
        const double target = goal[i];
        if (value == target)
            continue;
        if (rules[i].geometric)
        {
            const double logRatio = std::log(target / value);
            if (std::abs(logRatio) <= rules[i].tolerance)
                value = target;
            else
                value *= std::exp(a * logRatio);
        }
        else
        {
            const double difference = target - value;
            if (std::abs(difference) <= rules[i].tolerance)
                value = target;
            else
                value += (i == biasDriveScale ? biasDriveCoefficient : a) * difference;
        }
        moving = moving || value != target;
    }
    now[driveDb] = driveDbOf(now[saturationDrive], now[biasDriveScale]);
    pending = moving;
}

void TapeMachine::design()
{
    const double fs = sampleRate;
    const bool rateChanged = fs != designedRate;
    const auto moved = [&](Smoothed which) { return rateChanged || now[which] != designedFrom[which]; };

    if (moved(emphasisTime))
    {
        const double k = 2.0 * fs * now[emphasisTime];
        preEmphasis = {(1.0 + k) / (1.0 + k / 10.0), (1.0 - k) / (1.0 + k / 10.0), 0.0,
                       (1.0 - k / 10.0) / (1.0 + k / 10.0), 0.0};
        deEmphasis = {(1.0 + k / 10.0) / (1.0 + k), (1.0 - k / 10.0) / (1.0 + k), 0.0, (1.0 - k) / (1.0 + k),
                      0.0};
    }

    if (moved(lowCutFrequency))
        lowCutFilter = FilterDesign::highPass(now[lowCutFrequency], 0.707, fs);
    if (moved(bumpGainDb))
        bumpAmplitude = FilterDesign::peakAmplitude(now[bumpGainDb]);
    if (moved(bumpFrequency) || moved(bumpQ) || moved(bumpGainDb))
        bumpFilter = FilterDesign::peakWithAmplitude(now[bumpFrequency], now[bumpQ], bumpAmplitude, fs);
    if (moved(dipGainDb))
        dipAmplitude = FilterDesign::peakAmplitude(now[dipGainDb]);
    if (moved(dipFrequency) || moved(dipGainDb))
        dipFilter = FilterDesign::peakWithAmplitude(now[dipFrequency], 1.4, dipAmplitude, fs);
    if (moved(highCutFrequency))
        highCutFilter = FilterDesign::lowPass(std::min(0.45 * fs, now[highCutFrequency]), 0.55, fs);
    if (moved(airShelfFrequency) || moved(airShelfGainDb))
        airShelf = FilterDesign::firstOrderHighShelf(now[airShelfFrequency], now[airShelfGainDb], fs);
    if (rateChanged)
    {
        outputBand = FilterDesign::onePoleLowPass(110.0, fs);
        inputBand = FilterDesign::onePoleLowPass(140.0, fs);
        dcBlocker = FilterDesign::onePoleHighPass(5.0, fs);
    }

    if (moved(levelReferenceDb))
        levelGain = dsprules::decibelsToGain(now[levelReferenceDb] - 18.0);
    if (moved(driveDb))
    {
        driveGain = dsprules::decibelsToGain(now[driveDb]);
        shapedDriveGain = std::pow(driveGain, 0.6);
    }
    if (moved(reversibility) || moved(levelReferenceDb) || moved(driveDb))
    {
        const double c = now[reversibility];
        const double u = levelGain;
        const double v = driveGain;
        const double bigC = 0.338 * c - 0.0019;
        fieldGain = reversibilityGain(c) * v / u;
        inputDrive = shapedDriveGain / (std::pow(10.0, 0.3) * u);
        const double scaled = bigC * fieldGain;
        outputGain = static_cast<float>(std::sqrt(1.0 + (0.35 * scaled) * (0.35 * scaled)) / scaled);
    }

    designedRate = fs;
    std::copy(std::begin(now), std::end(now), std::begin(designedFrom));
}

// The values of a settled stage, copied so that the stage's loops keep them in registers.
struct TapeMachine::SettledValues
{
    double drive, field, reversibilityValue, mixAmount;
    float gain;
    BiquadCoefficients pre, de, lowCut, bump, dip, highCut, air;

    explicit SettledValues(const TapeMachine& t)
        : drive(t.inputDrive), field(t.fieldGain), reversibilityValue(t.now[TapeMachine::reversibility]),
          mixAmount(t.now[TapeMachine::mix]), gain(t.outputGain), pre(t.preEmphasis), de(t.deEmphasis),
          lowCut(t.lowCutFilter), bump(t.bumpFilter), dip(t.dipFilter), highCut(t.highCutFilter),
          air(t.airShelf)
    {
    }

    double inputDrive(int) const { return drive; }
    double fieldGain(int) const { return field; }
    double reversibility(int) const { return reversibilityValue; }
    double mix(int) const { return mixAmount; }
    float outputGain(int) const { return gain; }
    const BiquadCoefficients& preEmphasis(int) const { return pre; }
    const BiquadCoefficients& deEmphasis(int) const { return de; }
    const BiquadCoefficients& lowCutFilter(int) const { return lowCut; }
    const BiquadCoefficients& bumpFilter(int) const { return bump; }
    const BiquadCoefficients& dipFilter(int) const { return dip; }
    const BiquadCoefficients& highCutFilter(int) const { return highCut; }
    const BiquadCoefficients& airShelf(int) const { return air; }
};

// The values of a gliding stage, one set per sample as glide() kept them.
struct TapeMachine::GlidingValues
{
    const GlideBuffers& kept;

    double inputDrive(int i) const { return kept.inputDrive[i]; }
    double fieldGain(int i) const { return kept.fieldGain[i]; }
    double reversibility(int i) const { return kept.reversibility[i]; }
    double mix(int i) const { return kept.mix[i]; }
    float outputGain(int i) const { return kept.outputGain[i]; }
    const BiquadCoefficients& preEmphasis(int i) const { return kept.preEmphasis[i]; }
    const BiquadCoefficients& deEmphasis(int i) const { return kept.deEmphasis[i]; }
    const BiquadCoefficients& lowCutFilter(int i) const { return kept.lowCutFilter[i]; }
    const BiquadCoefficients& bumpFilter(int i) const { return kept.bumpFilter[i]; }
    const BiquadCoefficients& dipFilter(int i) const { return kept.dipFilter[i]; }
    const BiquadCoefficients& highCutFilter(int i) const { return kept.highCutFilter[i]; }
    const BiquadCoefficients& airShelf(int i) const { return kept.airShelf[i]; }
};

void TapeMachine::process(float* const* channels, int numChannels, int m, float tapeOnStart, float tapeOnEnd)
{
    if (numChannels >= 2 && (tapeOnStart > 0.0f || tapeOnEnd > 0.0f))
    {
        for (int done = 0; done < m;)
        {
            const int count = std::min(m - done, stageLength);
            rampOf(done, count, m, tapeOnStart, tapeOnEnd);
            if (pending)
            {
                // A gliding stage ends on the sample where the glide settles; the rest runs settled.
                const int gliding = glide(count);
                readLine(channels, done, gliding);
                runStages(channels, done, gliding, GlidingValues{kept});
                done += gliding;
            }
            else
            {
                settledDelays(count);
                readLine(channels, done, count);
                runStages(channels, done, count, SettledValues(*this));
                done += count;
            }
        }
    }
    else
        run(channels, numChannels, m, tapeOnStart, tapeOnEnd, fastTanh, true);
}

void TapeMachine::processScalar(float* const* channels, int numChannels, int m, float tapeOnStart,
                                float tapeOnEnd)
{
    run(channels, numChannels, m, tapeOnStart, tapeOnEnd, fastTanh, true);
}

void TapeMachine::processWithLibraryTanh(float* const* channels, int numChannels, int m, float tapeOnStart,
                                         float tapeOnEnd)
{
    run(channels, numChannels, m, tapeOnStart, tapeOnEnd, libraryTanh, false);
}

template <typename Tanh>
void TapeMachine::run(float* const* channels, int numChannels, int m, float tapeOnStart, float tapeOnEnd,
                      Tanh tanhOf, bool fastPath)
{
    const int channelCount = std::min(numChannels, maxChannels);
    const bool active = tapeOnStart > 0.0f || tapeOnEnd > 0.0f;
    const double fs = sampleRate;

    // Each stage's output at zero input, taken with the same tanh and the same products as the
    // stage itself, so that silence passes as exact silence.
    const double inputOffsetTanh = tanhOf(inputDriveShape * inputOffset);
    const double inputNormaliser = inputDriveShape * (1.0 - inputOffsetTanh * inputOffsetTanh);
    const double playbackOffsetTanh = tanhOf(playbackDrive * playbackOffset);
    const double playbackNormaliser = playbackDrive * (1.0 - playbackOffsetTanh * playbackOffsetTanh);

    for (int i = 0; i < m; ++i)
    {
        if (pending)
        {
            smooth();
            design();
        }

        const double r = tapeOnStart + (tapeOnEnd - tapeOnStart) * static_cast<double>(i + 1) / m;
        const float delay = wow.nextDelay(r, now[speedFactor], now[wowDepth]);

        for (int ch = 0; ch < channelCount; ++ch)
        {
            wow.write(ch, channels[ch][i]);
            const float a = wow.read(ch, delay);
            if (!active)
            {
                channels[ch][i] = a;
                continue;
            }

            auto& s = states[ch];

            // Input stage.
            const double g = a * inputDrive;
            const double f = s.inputBand.process(inputBand, g);
            double y = tanhOf(inputDriveShape * (tanhOf(f) - f + g + inputOffset));
            // The fast path multiplies by reciprocals where the plain one divides (within a double
            // ulp of it, and no division per sample in the paired stages).
            y = fastPath ? (y - inputOffsetTanh) * (1.0 / (inputNormaliser * inputDrive))
                         : (y - inputOffsetTanh) / inputNormaliser / inputDrive;

            // Record: pre-emphasis, soft-limited field, hysteresis.
            const double p = s.preEmphasis.process(preEmphasis, y);
            const double rounded = static_cast<double>(static_cast<float>(p));
            const double h =
                12.0 * tanhOf(fastPath ? rounded * (fieldGain / 12.0) : rounded * fieldGain / 12.0);
            const double magnetisation = fastPath ? hysteresis[ch].stepFast(h, fs, now[reversibility])
                                                  : hysteresis[ch].step(h, fs, now[reversibility], tanhOf);
            const float x = static_cast<float>(fastPath ? magnetisation * (1.0 / TapeHysteresis::saturation)
                                                        : magnetisation / TapeHysteresis::saturation) *
                            outputGain;

            // Playback: de-emphasis and the head's response.
            double z = s.deEmphasis.process(deEmphasis, x);
            z = s.lowCut.process(lowCutFilter, z);
            z = s.bump.process(bumpFilter, z);
            z = s.dip.process(dipFilter, z);
            z = s.highCut.process(highCutFilter, z);
            const double head = s.airShelf.process(airShelf, z);

            // Playback stage, then the DC blocker.
            const double low = s.outputBand.process(outputBand, head);
            const double shaped = fastPath ? tanhOf(playbackShape * low) * (1.0 / playbackShape)
                                           : tanhOf(playbackShape * low) / playbackShape;
            double out = tanhOf(playbackDrive * (shaped - low + head + playbackOffset));
            out = fastPath ? (out - playbackOffsetTanh) * (1.0 / playbackNormaliser)
                           : (out - playbackOffsetTanh) / playbackNormaliser;
            out = s.dcBlocker.process(dcBlocker, out);

            const double dry = wow.read(ch, wow.centreDelay());
            channels[ch][i] = static_cast<float>(dry + (out - dry) * now[mix] * r);
        }
        wow.advance();
    }
}

void TapeMachine::rampOf(int first, int count, int m, float tapeOnStart, float tapeOnEnd)
{
    for (int i = 0; i < count; ++i)
        stage.ramp[i] = tapeOnStart + (tapeOnEnd - tapeOnStart) * static_cast<double>(first + i + 1) / m;
}

void TapeMachine::settledDelays(int count)
{
    wow.nextDelays(stage.ramp, count, now[speedFactor], now[wowDepth], stage.delay);
}

int TapeMachine::glide(int count)
{
    int i = 0;
    for (; i < count && pending; ++i)
    {
        smooth();
        design();
        kept.speedFactor[i] = now[speedFactor];
        kept.wowDepth[i] = now[wowDepth];
        kept.inputDrive[i] = inputDrive;
        kept.fieldGain[i] = fieldGain;
        kept.reversibility[i] = now[reversibility];
        kept.mix[i] = now[mix];
        kept.outputGain[i] = outputGain;
        kept.preEmphasis[i] = preEmphasis;
        kept.deEmphasis[i] = deEmphasis;
        kept.lowCutFilter[i] = lowCutFilter;
        kept.bumpFilter[i] = bumpFilter;
        kept.dipFilter[i] = dipFilter;
        kept.highCutFilter[i] = highCutFilter;
        kept.airShelf[i] = airShelf;
    }
    wow.nextDelays(stage.ramp, kept.speedFactor, kept.wowDepth, i, stage.delay);
    return i;
}

void TapeMachine::readLine(float* const* channels, int first, int count)
{
    wow.writeAndReadPairs(channels[0] + first, channels[1] + first, stage.delay, count, stage.first,
                          stage.dry);
}

template <typename Values>
void TapeMachine::runStages(float* const* channels, int first, int count, const Values& values)
{
    const double fs = sampleRate;
    const double dt = 1.0 / fs;
    const double inputOffsetTanh = fastmath::tanh(inputDriveShape * inputOffset);
    const double inputNormaliser = inputDriveShape * (1.0 - inputOffsetTanh * inputOffsetTanh);
    const double playbackOffsetTanh = fastmath::tanh(playbackDrive * playbackOffset);
    const double playbackNormaliser = playbackDrive * (1.0 - playbackOffsetTanh * playbackOffsetTanh);

    float* const left = channels[0] + first;
    float* const right = channels[1] + first;
    const int lanes = 2 * count;
    double* const a = stage.first;
    double* const b = stage.second;
    double* const c = stage.third;
    const double* const dry = stage.dry;
    const double* const ramp = stage.ramp;

    auto& l = states[0];
    auto& r = states[1];

    // Input stage: g in a, its band in b, the stage's output in c. (Element-wise steps share the
    // passes of the recursions next to them, which saves passes over the stage's arrays.)
    {
        PairedFirstOrder state(l.inputBand, r.inputBand);
        for (int i = 0; i < count; ++i)
        {
            const DoublePair g = DoublePair::load(a + 2 * i) * values.inputDrive(i);
            g.store(a + 2 * i);
            state.run(inputBand, g).store(b + 2 * i);
        }
        state.store(l.inputBand, r.inputBand);
    }
    fastmath::tanh(b, c, lanes);
    for (int j = 0; j < lanes; ++j)
        c[j] = inputDriveShape * (c[j] - b[j] + a[j] + inputOffset);
    fastmath::tanh(c, c, lanes);

    // Record: pre-emphasis of the input stage's normalised output, then the soft-limited field in a.
    {
        PairedFirstOrder state(l.preEmphasis, r.preEmphasis);
        for (int i = 0; i < count; ++i)
        {
            const DoublePair y = (DoublePair::load(c + 2 * i) - inputOffsetTanh) *
                                 (1.0 / (inputNormaliser * values.inputDrive(i)));
            const DoublePair p = state.run(values.preEmphasis(i), y);
            (roundedToFloat(p) * (values.fieldGain(i) / 12.0)).store(a + 2 * i);
        }
        state.store(l.preEmphasis, r.preEmphasis);
    }
    fastmath::tanh(a, a, lanes);

    // The field, and its terms for a single sub-step per sample ahead of the hysteresis' serial loop.
    for (int j = 0; j < lanes; ++j)
    {
        a[j] = 12.0 * a[j];
        const double previous = j >= 2 ? a[j - 2] : hysteresis[j].previousField;
        stage.expStart[j] = TapeHysteresis::termExponent(previous);
        stage.expMiddle[j] = TapeHysteresis::middleExponent(previous, a[j]);
    }
    fastmath::exp(stage.expStart, stage.expStart, lanes);
    fastmath::exp(stage.expMiddle, stage.expMiddle, lanes);

    // Hysteresis, de-emphasis and the head's response: the head output in b, its low band in c.
    {
        PairedFirstOrder deState(l.deEmphasis, r.deEmphasis), airState(l.airShelf, r.airShelf),
            outputState(l.outputBand, r.outputBand);
        PairedSecondOrder lowCutState(l.lowCut, r.lowCut), bumpState(l.bump, r.bump), dipState(l.dip, r.dip),
            highCutState(l.highCut, r.highCut);
        auto magnetic = TapeHysteresis::Pair::of(hysteresis[0], hysteresis[1]);
        for (int i = 0; i < count; ++i)
        {
            const int j = 2 * i;
            const DoublePair magnetisation = TapeHysteresis::step(
                magnetic, DoublePair::load(a + j), fs, dt, values.reversibility(i),
                DoublePair::load(stage.expStart + j), DoublePair::load(stage.expMiddle + j));
            const DoublePair x =
                toFloatTimes(magnetisation * (1.0 / TapeHysteresis::saturation), values.outputGain(i));
            DoublePair z = deState.run(values.deEmphasis(i), x);
            z = lowCutState.run(values.lowCutFilter(i), z);
            z = bumpState.run(values.bumpFilter(i), z);
            z = dipState.run(values.dipFilter(i), z);
            z = highCutState.run(values.highCutFilter(i), z);
            const DoublePair head = airState.run(values.airShelf(i), z);
            head.store(b + j);
            const DoublePair low = outputState.run(outputBand, head);
            low.store(c + j);
            (playbackShape * low).store(a + j); // the playback stage's first curve, below
        }
        magnetic.storeTo(hysteresis[0], hysteresis[1]);
        deState.store(l.deEmphasis, r.deEmphasis);
        airState.store(l.airShelf, r.airShelf);
        outputState.store(l.outputBand, r.outputBand);
        lowCutState.store(l.lowCut, r.lowCut);
        bumpState.store(l.bump, r.bump);
        dipState.store(l.dip, r.dip);
        highCutState.store(l.highCut, r.highCut);
    }

    // Playback stage in a.
    fastmath::tanh(a, a, lanes);
    for (int j = 0; j < lanes; ++j)
        a[j] = playbackDrive * (a[j] * (1.0 / playbackShape) - c[j] + b[j] + playbackOffset);
    fastmath::tanh(a, a, lanes);

    // The playback stage's normalisation, the DC blocker and the tape mix.
    {
        PairedFirstOrder state(l.dcBlocker, r.dcBlocker);
        for (int i = 0; i < count; ++i)
        {
            const DoublePair shaped =
                (DoublePair::load(a + 2 * i) - playbackOffsetTanh) * (1.0 / playbackNormaliser);
            const DoublePair out = state.run(dcBlocker, shaped);
            const DoublePair d = DoublePair::load(dry + 2 * i);
            const DoublePair mixed = d + (out - d) * values.mix(i) * ramp[i];
            left[i] = static_cast<float>(mixed.left());
            right[i] = static_cast<float>(mixed.right());
        }
        state.store(l.dcBlocker, r.dcBlocker);
    }
}
