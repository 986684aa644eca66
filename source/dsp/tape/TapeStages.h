#pragma once

// The stages of the tape machine, in signal order: input stage, record emphasis, hysteresis,
// playback de-emphasis (the same emphasis class), head response, playback saturation and DC
// blocker. They share one shape, which is why they share this file: each keeps its own filter and
// hysteresis states for both channels, and processes a block of samples in place, stage after
// stage, so that the non-recursive saturation curves run over a whole block at once and only the
// recursions go sample by sample.
//
// A block holds count samples of one channel (T = double) or of two channels interleaved, left
// then right (T = DoublePair, both channels side by side in one register); the two give the same
// bits per channel. The values that glide (drive, coefficients, mix) come from a Values source:
// values.at(i) is the TapeValues of sample i of the block.

#include "dsp/filters/FilterDesign.h"
#include "dsp/simd/ChannelLanes.h"
#include "dsp/simd/DoublePair.h"
#include "dsp/simd/FastMath.h"
#include "dsp/tape/TapeDesign.h"
#include "dsp/tape/TapeHysteresis.h"

#include <type_traits>

namespace tapeblock
{
template <typename T> constexpr int width = std::is_same_v<T, DoublePair> ? 2 : 1;

template <typename T> T load(const double* block, int i)
{
    if constexpr (std::is_same_v<T, DoublePair>)
        return DoublePair::load(block + 2 * i);
    else
        return block[i];
}

inline void store(double* block, int i, double x)
{
    block[i] = x;
}
inline void store(double* block, int i, DoublePair x)
{
    x.store(block + 2 * i);
}

// static_cast<float>(x) * gain in single precision, held as a double: the one-channel form of
// DoublePair's toFloatTimes.
inline double toFloatTimes(double x, float gain)
{
    return static_cast<double>(static_cast<float>(x) * gain);
}

// The centring of an offset curve tanh(gain (x + offset)), which both saturation stages use: its
// output at zero input, taken off so that silence passes as exact silence, and its slope there,
// divided out for unity small-signal gain.
struct OffsetTanhCentring
{
    OffsetTanhCentring(double gain, double offset)
        : atZero(fastmath::tanh(gain * offset)), slope(gain * (1.0 - atZero * atZero))
    {
    }

    double atZero, slope;
};
} // namespace tapeblock

// Soft saturation of the content below 140 Hz, normalised to unity small-signal gain and no
// offset: the driven signal plus tanh of its low band minus the low band, through a gentle tanh.
class TapeInputStage
{
public:
    static constexpr double shape = 0.7;
    static constexpr double offset = 0.006;

    void prepare(double sampleRate) { band = FilterDesign::onePoleLowPass(140.0, sampleRate); }
    void reset()
    {
        for (auto& s : states)
            s.clear();
    }

    // signal: the line's output in, the stage's output out; driven and lowBand: work space of the
    // block's size.
    template <typename T, typename Values>
    void process(double* signal, double* driven, double* lowBand, int count, const Values& values)
    {
        using namespace tapeblock;
        lanes::FirstOrder<T> state(states[0], states[1]);
        for (int i = 0; i < count; ++i)
        {
            const T g = load<T>(signal, i) * values.at(i).inputDrive;
            store(driven, i, g);
            store(lowBand, i, state.run(band, g));
        }
        state.store(states[0], states[1]);

        const int n = count * width<T>;
        fastmath::tanh(lowBand, signal, n);
        for (int j = 0; j < n; ++j)
            signal[j] = shape * (signal[j] - lowBand[j] + driven[j] + offset);
        fastmath::tanh(signal, signal, n);

        // Multiplied by the reciprocal: no division per sample.
        for (int i = 0; i < count; ++i)
            store(signal, i,
                  (load<T>(signal, i) - centring.atZero) *
                      (1.0 / (centring.slope * values.at(i).inputDrive)));
    }

private:
    tapeblock::OffsetTanhCentring centring{shape, offset};

    BiquadCoefficients band;
    FirstOrderState<double> states[2];
};

// Record pre-emphasis (before the hysteresis) and playback de-emphasis (after it): first-order
// shelves of the tape type's time constant, 20 dB apart, one the inverse of the other.
class TapeEmphasis
{
public:
    void prepare(double) {}
    void reset()
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            record[ch].clear();
            playback[ch].clear();
        }
    }

    template <typename T, typename Values> void processRecord(double* signal, int count, const Values& values)
    {
        lanes::FirstOrder<T> state(record[0], record[1]);
        for (int i = 0; i < count; ++i)
            tapeblock::store(signal, i, state.run(values.at(i).preEmphasis, tapeblock::load<T>(signal, i)));
        state.store(record[0], record[1]);
    }

    template <typename T, typename Values>
    void processPlayback(double* signal, int count, const Values& values)
    {
        lanes::FirstOrder<T> state(playback[0], playback[1]);
        for (int i = 0; i < count; ++i)
            tapeblock::store(signal, i, state.run(values.at(i).deEmphasis, tapeblock::load<T>(signal, i)));
        state.store(playback[0], playback[1]);
    }

private:
    FirstOrderState<double> record[2], playback[2];
};

// The recorded signal as a field soft-limited to +-12, magnetised through Jiles-Atherton
// hysteresis, and the magnetisation scaled to playback level (rounded to float, as the playback
// chain's input).
class TapeHysteresisStage
{
public:
    void prepare(double sampleRate)
    {
        fs = sampleRate;
        dt = 1.0 / fs;
    }
    void reset()
    {
        for (auto& h : channels)
            h.clear();
    }

    double magnetisation(int channel) const { return channels[channel].magnetisation; }

    // expStart, expMiddle: work space of the block's size, for both channels' field terms.
    template <typename T, typename Values>
    void process(double* signal, double* expStart, double* expMiddle, int count, const Values& values)
    {
        using namespace tapeblock;
        for (int i = 0; i < count; ++i)
            store(signal, i, lanes::toFloat(load<T>(signal, i)) * (values.at(i).hysteresisGain / 12.0));
        const int n = count * width<T>;
        fastmath::tanh(signal, signal, n);

        if constexpr (std::is_same_v<T, DoublePair>)
        {
            // The field terms of a single sub-step per sample, ahead of the serial loop.
            for (int j = 0; j < n; ++j)
            {
                signal[j] = 12.0 * signal[j];
                const double previous = j >= 2 ? signal[j - 2] : channels[j].previousField;
                expStart[j] = TapeHysteresis::termExponent(previous);
                expMiddle[j] = TapeHysteresis::middleExponent(previous, signal[j]);
            }
            fastmath::exp(expStart, expStart, n);
            fastmath::exp(expMiddle, expMiddle, n);

            auto state = TapeHysteresis::Pair::of(channels[0], channels[1]);
            for (int i = 0; i < count; ++i)
            {
                const DoublePair m =
                    TapeHysteresis::step(state, load<T>(signal, i), fs, dt, values.at(i).reversibility,
                                         load<T>(expStart, i), load<T>(expMiddle, i));
                store(signal, i,
                      toFloatTimes(m * (1.0 / TapeHysteresis::saturation), values.at(i).outputGain));
            }
            state.storeTo(channels[0], channels[1]);
        }
        else
        {
            for (int i = 0; i < count; ++i)
            {
                const double m = channels[0].stepFast(12.0 * signal[i], fs, values.at(i).reversibility);
                signal[i] = toFloatTimes(m * (1.0 / TapeHysteresis::saturation), values.at(i).outputGain);
            }
        }
    }

private:
    double fs = 192000.0, dt = 1.0 / 192000.0;
    TapeHysteresis channels[2];
};

// The playback head's response after de-emphasis: low roll-off, head bump, the dip above it,
// high-frequency loss and the air shelf.
class TapeHeadResponse
{
public:
    void prepare(double) {}
    void reset()
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            lowCut[ch].clear();
            bump[ch].clear();
            dip[ch].clear();
            highCut[ch].clear();
            air[ch].clear();
        }
    }

    template <typename T, typename Values> void process(double* signal, int count, const Values& values)
    {
        lanes::SecondOrder<T> lowCutState(lowCut[0], lowCut[1]), bumpState(bump[0], bump[1]),
            dipState(dip[0], dip[1]), highCutState(highCut[0], highCut[1]);
        lanes::FirstOrder<T> airState(air[0], air[1]);
        for (int i = 0; i < count; ++i)
        {
            const TapeValues& v = values.at(i);
            T z = lowCutState.run(v.lowCut, tapeblock::load<T>(signal, i));
            z = bumpState.run(v.bump, z);
            z = dipState.run(v.dip, z);
            z = highCutState.run(v.highCut, z);
            tapeblock::store(signal, i, airState.run(v.airShelf, z));
        }
        lowCutState.store(lowCut[0], lowCut[1]);
        bumpState.store(bump[0], bump[1]);
        dipState.store(dip[0], dip[1]);
        highCutState.store(highCut[0], highCut[1]);
        airState.store(air[0], air[1]);
    }

private:
    SecondOrderState<double> lowCut[2], bump[2], dip[2], highCut[2];
    FirstOrderState<double> air[2];
};

// Playback saturation: like the input stage, a curve on the content below 110 Hz inside a gentle
// tanh, with its constants in single precision, normalised to unity small-signal gain and no offset.
class TapePlaybackStage
{
public:
    static constexpr double shape = static_cast<double>(0.9f);
    static constexpr double offset = static_cast<double>(0.01f);
    static constexpr double drive = static_cast<double>(0.4f);

    void prepare(double sampleRate) { band = FilterDesign::onePoleLowPass(110.0, sampleRate); }
    void reset()
    {
        for (auto& s : states)
            s.clear();
    }

    // signal: the head's output in, the stage's output out; lowBand and curve: work space of the
    // block's size.
    template <typename T> void process(double* signal, double* lowBand, double* curve, int count)
    {
        using namespace tapeblock;
        lanes::FirstOrder<T> state(states[0], states[1]);
        for (int i = 0; i < count; ++i)
        {
            const T low = state.run(band, load<T>(signal, i));
            store(lowBand, i, low);
            store(curve, i, shape * low);
        }
        state.store(states[0], states[1]);

        const int n = count * width<T>;
        fastmath::tanh(curve, curve, n);
        for (int j = 0; j < n; ++j)
            curve[j] = drive * (curve[j] * (1.0 / shape) - lowBand[j] + signal[j] + offset);
        fastmath::tanh(curve, curve, n);
        for (int j = 0; j < n; ++j)
            signal[j] = (curve[j] - centring.atZero) * (1.0 / centring.slope);
    }

private:
    tapeblock::OffsetTanhCentring centring{drive, offset};

    BiquadCoefficients band;
    FirstOrderState<double> states[2];
};

// A first-order high-pass at 5 Hz: the offsets the saturation curves leave on a loud signal.
class TapeDcBlocker
{
public:
    void prepare(double sampleRate) { filter = FilterDesign::onePoleHighPass(5.0, sampleRate); }
    void reset()
    {
        for (auto& s : states)
            s.clear();
    }

    template <typename T> void process(double* signal, int count)
    {
        lanes::FirstOrder<T> state(states[0], states[1]);
        for (int i = 0; i < count; ++i)
            tapeblock::store(signal, i, state.run(filter, tapeblock::load<T>(signal, i)));
        state.store(states[0], states[1]);
    }

private:
    BiquadCoefficients filter;
    FirstOrderState<double> states[2];
};
