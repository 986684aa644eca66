#include "common/JuceTestEnvironment.h"
#include "common/Pi.h"
#include "processor/WrenfoldStripAudioProcessor.h"
#include "processor/parameters/ParameterIds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

namespace
{
constexpr double rate = 48000.0;

// A strip with the compressor off, so the tape controls are the only colour in the chain.
struct Strip
{
    WrenfoldStripAudioProcessor processor;

    explicit Strip(std::initializer_list<std::pair<const char*, float>> settings)
    {
        set(ParamIds::compressorOn, 0.0f);
        for (const auto& [id, value] : settings)
            set(id, value);
        processor.setRateAndBufferSizeDetails(rate, 256);
        processor.prepareToPlay(rate, 256);
    }

    void set(const char* id, float value)
    {
        auto* p = processor.getValueTreeState().getParameter(id);
        p->setValueNotifyingHost(p->convertTo0to1(value));
    }

    juce::AudioBuffer<float> render(const juce::AudioBuffer<float>& input, int blockSize = 256)
    {
        juce::AudioBuffer<float> output(input);
        juce::MidiBuffer midi;
        for (int start = 0; start < output.getNumSamples(); start += blockSize)
        {
            const auto n = std::min(blockSize, output.getNumSamples() - start);
            juce::AudioBuffer<float> block(output.getArrayOfWritePointers(), 2, start, n);
            processor.processBlock(block, midi);
        }
        return output;
    }
};

juce::AudioBuffer<float> programme(int samples)
{
    std::mt19937 random(21);
    std::uniform_real_distribution<float> uniform(-0.2f, 0.2f);
    juce::AudioBuffer<float> buffer(2, samples);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample(c, i, 0.5f * static_cast<float>(std::sin(0.01 * i + c)) + uniform(random));
    return buffer;
}

bool identical(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample(c, i) != b.getSample(c, i))
                return false;
    return true;
}

// Level of a - b relative to b in dB, from sample `from` on.
double differenceDb(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from = 0)
{
    double error = 0.0, signal = 0.0;
    for (int c = 0; c < 2; ++c)
        for (int i = from; i < a.getNumSamples(); ++i)
        {
            error += std::pow(a.getSample(c, i) - b.getSample(c, i), 2.0);
            signal += std::pow(b.getSample(c, i), 2.0);
        }
    return 10.0 * std::log10(error / signal);
}
} // namespace

// Tape mix 0 leaves exactly the dry side of the tape line, the same as the tape switched off, with
// any modulation and drive; a bias other than 0 still colours it, since the bias stage follows the
// mix.
TEST(TapeChain, MixZeroIsTheDrySideAndBiasStillColours)
{
    const auto in = programme(24000);
    const auto off = Strip({{ParamIds::tapeOn, 0.0f}}).render(in);
    const auto mixZero = Strip({{ParamIds::tapeMix, 0.0f},
                                {ParamIds::wowFlutter, 100.0f},
                                {ParamIds::tapeSaturation, 100.0f},
                                {ParamIds::tapeType, 0.0f}})
                             .render(in);
    EXPECT_TRUE(identical(mixZero, off));

    const auto biased = Strip({{ParamIds::tapeMix, 0.0f}, {ParamIds::tapeBias, -100.0f}}).render(in);
    EXPECT_GT(differenceDb(biased, off), -40.0);

    // With the tape at full mix the machine is clearly heard.
    const auto tape = Strip({{ParamIds::tapeSaturation, 100.0f}}).render(in);
    EXPECT_GT(differenceDb(tape, off), -30.0);
}

// The tape section fades over 20 ms and, once off, the strip is the plain delayed signal again;
// switched back on it starts from cleared states, so two strips that took different paths through
// the off state render alike from there on.
TEST(TapeChain, SwitchingOffAndOnFadesAndRestartsClean)
{
    const auto in = programme(48000);
    Strip reference({{ParamIds::tapeOn, 0.0f}});
    const auto off = reference.render(in);

    Strip toggled({{ParamIds::tapeSaturation, 80.0f}});
    toggled.render(programme(9600)); // drive the tape with other material first
    toggled.set(ParamIds::tapeOn, 0.0f);
    toggled.render(programme(4800)); // 100 ms: the 20 ms fade has ended
    const auto afterFade = toggled.render(in);
    EXPECT_LT(differenceDb(afterFade, off, 2000), -60.0); // once the older material has left the latency

    // On again: the same as a strip that never ran the tape but switched it on at the same moment.
    Strip fresh({{ParamIds::tapeOn, 0.0f}, {ParamIds::tapeSaturation, 80.0f}});
    fresh.render(programme(9600 + 4800));
    fresh.render(in);
    fresh.set(ParamIds::tapeOn, 1.0f);
    toggled.set(ParamIds::tapeOn, 1.0f);
    const auto a = toggled.render(in);
    const auto b = fresh.render(in);
    EXPECT_LT(differenceDb(a, b), -90.0);
}

namespace
{
// The host's transport as a play head: rolling or not, and the timeline sample of the next block.
struct Transport final : juce::AudioPlayHead
{
    bool playing = false;
    juce::int64 position = 0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying(playing);
        info.setTimeInSamples(position);
        return info;
    }
};

// Silence with the transport stopped for `stoppedSamples`, then the transport starts at
// `startPosition` and `material` plays; returns what came out while it played.
juce::AudioBuffer<float> bounce(Strip& strip, Transport& transport, int stoppedSamples,
                                juce::int64 startPosition, const juce::AudioBuffer<float>& material)
{
    strip.processor.setPlayHead(&transport);
    transport.playing = false;
    juce::AudioBuffer<float> silence(2, stoppedSamples);
    silence.clear();
    strip.render(silence);
    transport.playing = true;
    transport.position = startPosition;
    juce::AudioBuffer<float> output(material);
    juce::MidiBuffer midi;
    for (int start = 0; start < output.getNumSamples(); start += 256)
    {
        const auto n = std::min(256, output.getNumSamples() - start);
        juce::AudioBuffer<float> block(output.getArrayOfWritePointers(), 2, start, n);
        strip.processor.processBlock(block, midi);
        transport.position += n;
    }
    strip.processor.setPlayHead(nullptr);
    return output;
}
} // namespace

// Wow and flutter run on their own while the host's transport stands; when it starts, they take the
// phase they have at that timeline position. So a bounce from a position is the same however long the
// session stood before it, and a bounce from the start is what a fresh strip renders offline.
TEST(TapeChain, BounceFromATimelinePositionIsTheSameWhateverRanBefore)
{
    const auto material = programme(48000);
    for (const juce::int64 startPosition : {juce::int64{0}, juce::int64{5 * 48000 + 17}})
    {
        SCOPED_TRACE(startPosition);
        Strip shortWait({{ParamIds::wowFlutter, 60.0f}}), longWait({{ParamIds::wowFlutter, 60.0f}});
        Transport first, second;
        const auto a = bounce(shortWait, first, 256 * 3, startPosition, material);
        const auto b = bounce(longWait, second, 256 * 187, startPosition, material);
        EXPECT_TRUE(identical(a, b)) << differenceDb(a, b) << " dB apart";
    }

    Strip standing({{ParamIds::wowFlutter, 60.0f}}), fresh({{ParamIds::wowFlutter, 60.0f}});
    Transport transport;
    const auto bounced = bounce(standing, transport, 256 * 101, 0, material);
    const auto rendered = fresh.render(material);
    EXPECT_TRUE(identical(bounced, rendered)) << differenceDb(bounced, rendered) << " dB apart";
}

namespace
{
// An eighth-order Butterworth low-pass (four biquads, transposed direct form II, double precision):
// a 1 kHz tone comes out more than 200 dB down at 40 Hz, so whatever the filter passes is the
// low-frequency content of the signal, not leakage from the tone and its harmonics.
struct LowPass40Hz
{
    double b[4][3]{}, a[4][2]{}, s[4][2]{};

    LowPass40Hz()
    {
        const double w = std::tan(pi * 40.0 / rate);
        for (int k = 0; k < 4; ++k)
        {
            const double q = 1.0 / (2.0 * std::sin(pi * (2 * k + 1) / 16.0));
            const double norm = 1.0 / (1.0 + w / q + w * w);
            b[k][0] = w * w * norm;
            b[k][1] = 2.0 * b[k][0];
            b[k][2] = b[k][0];
            a[k][0] = 2.0 * (w * w - 1.0) * norm;
            a[k][1] = (1.0 - w / q + w * w) * norm;
        }
    }

    double process(double x)
    {
        for (int k = 0; k < 4; ++k)
        {
            const double y = b[k][0] * x + s[k][0];
            s[k][0] = b[k][1] * x - a[k][0] * y + s[k][1];
            s[k][1] = b[k][2] * x - a[k][1] * y;
            x = y;
        }
        return x;
    }
};
} // namespace

// Moving Tape Bias during playback must not thump. The bias stage's even harmonics are taken around
// a running mean square; if that tracker stopped while the stage was idle at bias 0, leaving 0
// restarted it from nothing and the mean square's slow climb came out as a low-frequency bump.
//
// The measurement: a -1 dBFS 1 kHz tone runs for a second with the bias at `from`, then the bias
// moves to `to` for another second. A second strip renders the same with the bias held at `from`.
// Their difference is exactly 0 up to the move and afterwards holds only what the move changed: the
// new tone colour (1 kHz and its harmonics) and any transient the move set off. That difference goes
// through a steep 40 Hz low-pass which removes the colour change, and the peak of what is left, in
// dBFS, is the thump. The filter starts from rest at the move, so it adds no settling of its own.
// At Tape Saturation 0 the bias leaves the machine's drive alone (it scales the saturation), so what
// is measured is the bias stage's own doing; at 20, the default, the bias also moves the drive by up
// to 50 %, which steps the tape's level and must glide slowly enough not to thump.
TEST(TapeChain, MovingTheBiasDoesNotThump)
{
    const int second = static_cast<int>(rate);
    juce::AudioBuffer<float> tone(2, 2 * second);
    const double amplitude = std::pow(10.0, -1.0 / 20.0);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample(c, i, static_cast<float>(amplitude * std::sin(2.0 * pi * 1000.0 * i / rate)));
    juce::AudioBuffer<float> before(2, second), after(2, second);
    before.copyFrom(0, 0, tone, 0, 0, second);
    before.copyFrom(1, 0, tone, 1, 0, second);
    after.copyFrom(0, 0, tone, 0, second, second);
    after.copyFrom(1, 0, tone, 1, second, second);

    struct Move
    {
        float from, to;
    };
    const Move moves[] = {{0.0f, -100.0f}, {0.0f, 100.0f},    {0.0f, -30.0f},    {-100.0f, 0.0f},
                          {100.0f, 0.0f},  {-100.0f, 100.0f}, {100.0f, -100.0f}, {-30.0f, 60.0f}};
    for (const float saturation : {0.0f, 20.0f})
        for (const auto& move : moves)
        {
            SCOPED_TRACE(juce::String(move.from) + " -> " + juce::String(move.to) + " at saturation " +
                         juce::String(saturation));
            Strip moved({{ParamIds::tapeBias, move.from}, {ParamIds::tapeSaturation, saturation}}),
                held({{ParamIds::tapeBias, move.from}, {ParamIds::tapeSaturation, saturation}});
            moved.render(before);
            held.render(before);
            moved.set(ParamIds::tapeBias, move.to);
            const auto a = moved.render(after);
            const auto b = held.render(after);

            double thump = 0.0;
            for (int c = 0; c < 2; ++c)
            {
                LowPass40Hz lowPass;
                for (int i = 0; i < second; ++i)
                    thump = std::max(
                        thump, std::abs(lowPass.process((double)a.getSample(c, i) - b.getSample(c, i))));
            }
            const auto thumpDb = 20.0 * std::log10(thump + 1e-30);
            std::cout << "saturation " << saturation << ", bias " << move.from << " -> " << move.to
                      << ": below 40 Hz " << thumpDb << " dBFS\n";
            EXPECT_LT(thumpDb, -70.0);
        }
}
