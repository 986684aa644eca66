#pragma once

#include "dsp/filters/FilterDesign.h"
#include "dsp/simd/FastMath.h"
#include "dsp/tape/HysteresisReference.h"
#include "dsp/tape/TapeDesign.h"
#include "dsp/tape/TapeHysteresis.h"
#include "dsp/tape/TapeMachine.h"
#include "dsp/tape/TapeStages.h"
#include "dsp/tape/WowFlutter.h"

#include <algorithm>
#include <cmath>

// The tape machine written plainly, one sample and one channel at a time, for the tests to check
// the machine's block-by-block stages against. It shares the machine's parameters and designs
// (TapeDesign), its wow line and its hysteresis model, and writes out every stage's arithmetic.
//
// Arithmetic::asShipped uses the machine's fast tanh and hysteresis rate and multiplies by
// reciprocals as the stages do, so the machine must give its results bit for bit;
// Arithmetic::plain uses the standard library's tanh, the plainly written hysteresis rate and
// divisions, which the machine must follow to within a few float ulp.
class TapeReference
{
public:
    enum class Arithmetic
    {
        asShipped,
        plain
    };

    explicit TapeReference(Arithmetic arithmetic) : plain(arithmetic == Arithmetic::plain) {}

    void prepare(double oversampledRate, int hostDelaySamples, int alignmentSamples = 0)
    {
        fs = oversampledRate;
        parameters.prepare(oversampledRate);
        wow.prepare(oversampledRate, hostDelaySamples, alignmentSamples);
        inputBand = FilterDesign::onePoleLowPass(140.0, fs);
        outputBand = FilterDesign::onePoleLowPass(110.0, fs);
        dcBlocker = FilterDesign::onePoleHighPass(5.0, fs);
        wow.reset();
        for (auto& s : states)
            s = ChannelState();
        for (auto& h : hysteresis)
            h.clear();
    }

    void setSettings(const TapeMachine::Settings& s, Transition transition)
    {
        parameters.setSettings(s, transition);
    }

    bool isGliding() const { return parameters.isGliding(); }

    void process(float* const* channels, int numChannels, int m, float tapeOnStart, float tapeOnEnd)
    {
        const int channelCount = std::min(numChannels, 2);
        const bool active = tapeOnStart > 0.0f || tapeOnEnd > 0.0f;

        const double inputShape = TapeInputStage::shape, inputOffset = TapeInputStage::offset;
        const double playbackShape = TapePlaybackStage::shape, playbackOffset = TapePlaybackStage::offset,
                     playbackDrive = TapePlaybackStage::drive;
        // Each stage's output at zero input, so that silence passes as exact silence.
        const double inputOffsetTanh = tanhOf(inputShape * inputOffset);
        const double inputNormaliser = inputShape * (1.0 - inputOffsetTanh * inputOffsetTanh);
        const double playbackOffsetTanh = tanhOf(playbackDrive * playbackOffset);
        const double playbackNormaliser = playbackDrive * (1.0 - playbackOffsetTanh * playbackOffsetTanh);

        for (int i = 0; i < m; ++i)
        {
            if (parameters.isGliding())
                parameters.step();
            const TapeValues& v = parameters.values();

            const double tapeOnRamp =
                tapeOnStart + (tapeOnEnd - tapeOnStart) * static_cast<double>(i + 1) / m;
            const float delay = wow.nextDelay(tapeOnRamp, v.speedFactor, v.wowDepth);

            for (int ch = 0; ch < channelCount; ++ch)
            {
                wow.write(ch, channels[ch][i]);
                const float fromLine = wow.read(ch, delay);
                if (!active)
                {
                    channels[ch][i] = fromLine;
                    continue;
                }
                auto& s = states[ch];

                // Input stage.
                const double driven = fromLine * v.inputDrive;
                const double lowBand = s.inputBand.process(inputBand, driven);
                double y = tanhOf(inputShape * (tanhOf(lowBand) - lowBand + driven + inputOffset));
                y = plain ? (y - inputOffsetTanh) / inputNormaliser / v.inputDrive
                          : (y - inputOffsetTanh) * (1.0 / (inputNormaliser * v.inputDrive));

                // Record: pre-emphasis, soft-limited field, hysteresis.
                const double recorded = s.preEmphasis.process(v.preEmphasis, y);
                const double rounded = static_cast<double>(static_cast<float>(recorded));
                const double field = 12.0 * tanhOf(plain ? rounded * v.hysteresisGain / 12.0
                                                         : rounded * (v.hysteresisGain / 12.0));
                const double magnetisation =
                    plain ? reference::hysteresisStep(hysteresis[ch], field, fs, v.reversibility,
                                                      [this](double x) { return tanhOf(x); })
                          : hysteresis[ch].stepFast(field, fs, v.reversibility);
                const float played =
                    static_cast<float>(plain ? magnetisation / TapeHysteresis::saturation
                                             : magnetisation * (1.0 / TapeHysteresis::saturation)) *
                    v.outputGain;

                // Playback: de-emphasis and the head's response.
                double z = s.deEmphasis.process(v.deEmphasis, played);
                z = s.lowCut.process(v.lowCut, z);
                z = s.bump.process(v.bump, z);
                z = s.dip.process(v.dip, z);
                z = s.highCut.process(v.highCut, z);
                const double head = s.airShelf.process(v.airShelf, z);

                // Playback stage, then the DC blocker.
                const double low = s.outputBand.process(outputBand, head);
                const double shaped = plain ? tanhOf(playbackShape * low) / playbackShape
                                            : tanhOf(playbackShape * low) * (1.0 / playbackShape);
                double out = tanhOf(playbackDrive * (shaped - low + head + playbackOffset));
                out = plain ? (out - playbackOffsetTanh) / playbackNormaliser
                            : (out - playbackOffsetTanh) * (1.0 / playbackNormaliser);
                out = s.dcBlocker.process(dcBlocker, out);

                const double dry = wow.read(ch, wow.centreDelay());
                channels[ch][i] = static_cast<float>(dry + (out - dry) * v.mix * tapeOnRamp);
            }
            wow.advance();
        }
    }

private:
    double tanhOf(double x) const { return plain ? std::tanh(x) : fastmath::tanh(x); }

    struct ChannelState
    {
        FirstOrderState<double> inputBand, preEmphasis, deEmphasis, airShelf, outputBand, dcBlocker;
        SecondOrderState<double> lowCut, bump, dip, highCut;
    };

    const bool plain;
    double fs = 192000.0;
    TapeDesign parameters;
    WowFlutter wow;
    BiquadCoefficients inputBand, outputBand, dcBlocker;
    ChannelState states[2];
    TapeHysteresis hysteresis[2];
};
