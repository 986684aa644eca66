#include "common/JuceTestEnvironment.h"
#include "common/LowPass40Hz.h"
#include "common/Pi.h"
#include "processor/WrenfoldStripAudioProcessor.h"
#include "processor/engine/EngineRig.h"
#include "processor/parameters/ParameterIds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

// The plug-in, driven as a host drives it: for what a host's transport does to the chain.
struct PluginHost
{
    WrenfoldStripAudioProcessor processor;

    void set(const char* id, float value)
    {
        auto* p = processor.getValueTreeState().getParameter(id);
        p->setValueNotifyingHost(p->convertTo0to1(value));
    }

    void prepare(double sampleRate)
    {
        processor.setRateAndBufferSizeDetails(sampleRate, 256);
        processor.prepareToPlay(sampleRate, 256);
    }

    void processBlock(juce::AudioBuffer<float>& block)
    {
        juce::MidiBuffer midi;
        processor.processBlock(block, midi);
    }
};

// A strip with the compressor off, so the tape controls are the only colour in the chain. The chain
// itself is tested on the engine alone (EngineRig), the transport's part on the plug-in.
template <typename Host> struct TapeStrip
{
    Host host;

    explicit TapeStrip(std::initializer_list<std::pair<const char*, float>> settings)
    {
        set(ParamIds::compressorOn, 0.0f);
        for (const auto& [id, value] : settings)
            set(id, value);
        host.prepare(rate);
    }

    void set(const char* id, float value) { host.set(id, value); }

    juce::AudioBuffer<float> render(const juce::AudioBuffer<float>& input, int blockSize = 256)
    {
        juce::AudioBuffer<float> output(input);
        for (int start = 0; start < output.getNumSamples(); start += blockSize)
        {
            const auto n = std::min(blockSize, output.getNumSamples() - start);
            juce::AudioBuffer<float> block(output.getArrayOfWritePointers(), 2, start, n);
            host.processBlock(block);
        }
        return output;
    }
};

using Strip = TapeStrip<EngineRig>;
using HostedStrip = TapeStrip<PluginHost>;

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
juce::AudioBuffer<float> bounce(HostedStrip& strip, Transport& transport, int stoppedSamples,
                                juce::int64 startPosition, const juce::AudioBuffer<float>& material)
{
    strip.host.processor.setPlayHead(&transport);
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
        strip.host.processor.processBlock(block, midi);
        transport.position += n;
    }
    strip.host.processor.setPlayHead(nullptr);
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
        HostedStrip shortWait({{ParamIds::wowFlutter, 60.0f}}), longWait({{ParamIds::wowFlutter, 60.0f}});
        Transport first, second;
        const auto a = bounce(shortWait, first, 256 * 3, startPosition, material);
        const auto b = bounce(longWait, second, 256 * 187, startPosition, material);
        EXPECT_TRUE(identical(a, b)) << differenceDb(a, b) << " dB apart";
    }

    HostedStrip standing({{ParamIds::wowFlutter, 60.0f}}), fresh({{ParamIds::wowFlutter, 60.0f}});
    Transport transport;
    const auto bounced = bounce(standing, transport, 256 * 101, 0, material);
    const auto rendered = fresh.render(material);
    EXPECT_TRUE(identical(bounced, rendered)) << differenceDb(bounced, rendered) << " dB apart";
}

// A pre-roll or count-in plays from a negative timeline position. What comes out from position 0
// on must be what a bounce started at 0 gives: the wow and flutter follow the timeline through its
// start instead of starting their run at 0 when the transport started.
TEST(TapeChain, PreRollBeforeTheTimelinesStartDoesNotShiftTheModulation)
{
    const auto material = programme(48000);
    HostedStrip atZero({{ParamIds::wowFlutter, 100.0f}, {ParamIds::tapeType, 0.0f}});
    Transport first;
    const auto expected = bounce(atZero, first, 256 * 3, 0, material);

    for (const double preRollSeconds : {0.1, 1.0})
    {
        SCOPED_TRACE(testing::Message() << "pre-roll " << preRollSeconds << " s");
        const int preRoll = static_cast<int>(preRollSeconds * rate);
        juce::AudioBuffer<float> withPreRoll(2, preRoll + material.getNumSamples());
        withPreRoll.clear();
        for (int c = 0; c < 2; ++c)
            withPreRoll.copyFrom(c, preRoll, material, c, 0, material.getNumSamples());

        HostedStrip preRolled({{ParamIds::wowFlutter, 100.0f}, {ParamIds::tapeType, 0.0f}});
        Transport second;
        const auto rendered = bounce(preRolled, second, 256 * 3, -preRoll, withPreRoll);
        juce::AudioBuffer<float> fromZero(2, material.getNumSamples());
        for (int c = 0; c < 2; ++c)
            fromZero.copyFrom(c, 0, rendered, c, preRoll, material.getNumSamples());
        EXPECT_LT(differenceDb(fromZero, expected), -100.0);
    }
}

// Neither a change of level in the programme nor moving Tape Bias or Saturation during playback may
// thump. The bias stage's under-bias harmonics are taken around a running mean square of the signal,
// whose lag turns every change of level into a low-frequency step; moving the bias also moves the
// machine's drive (by up to 50 %), which changes the level the stage sees.
//
// The measurement: for a second a -1 dBFS 1 kHz tone (or silence, before a note's onset) runs with
// the first settings, then for another second the change happens: the settings move, or the tone
// starts (faded in over 5 ms, so the tone itself has nothing below 40 Hz). A second strip renders the
// same with the change held: the settings kept, or silence kept. Their difference is exactly 0 up to
// the change and afterwards holds only what the change made: the new tone colour (1 kHz and its
// harmonics) and any transient the change set off. That difference goes through a steep 40 Hz
// low-pass which removes the colour change, and the peak of what is left, in dBFS, is the thump.
// The filter starts from rest at the change, so it adds no settling of its own.
TEST(TapeChain, LevelBiasAndSaturationChangesDoNotThump)
{
    const int second = static_cast<int>(rate);
    const double amplitude = std::pow(10.0, -1.0 / 20.0);
    juce::AudioBuffer<float> before(2, second), after(2, second), onset(2, second), silence(2, second);
    silence.clear();
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < second; ++i)
        {
            const auto at = [&](int n) { return amplitude * std::sin(2.0 * pi * 1000.0 * n / rate); };
            const double fade = std::min(1.0, i / (0.005 * rate));
            before.setSample(c, i, static_cast<float>(at(i)));
            after.setSample(c, i, static_cast<float>(at(second + i)));
            onset.setSample(c, i, static_cast<float>(at(i) * (0.5 - 0.5 * std::cos(pi * fade))));
        }

    struct Settings
    {
        float bias, saturation;
    };
    struct Case
    {
        bool onset; // a note starts (with the settings held) instead of the settings moving
        Settings from, to;
        double limitDb = -70.0;
    };
    // A note's onset and a louder tape (more saturation) also set off the tape machine's own
    // response to a change of level, whatever the bias: about -56 dBFS for the onset and -62 for the
    // move, the same with the bias stage out of the path. It comes from the offsets of the machine's
    // two saturation curves. What these cases hold is that the bias adds nothing to it (the under-bias
    // stage alone left -29 and -36 dBFS here) and that the equaliser's colour stage, whose own
    // level-following offset once made the onset -48 dBFS, adds little.
    constexpr double machineOnsetDb = -54.0, machineSaturationMoveDb = -59.0;
    std::vector<Case> cases;
    for (const float bias : {-100.0f, -50.0f, 0.0f, 100.0f})
        cases.push_back({true, {bias, 20.0f}, {bias, 20.0f}, machineOnsetDb});
    for (const float bias : {-100.0f, -50.0f, 0.0f})
        cases.push_back({false, {bias, 20.0f}, {bias, 60.0f}, machineSaturationMoveDb});
    const std::pair<float, float> biasMoves[] = {
        {0.0f, -100.0f},   {0.0f, 100.0f},    {0.0f, -30.0f},  {-100.0f, 0.0f}, {100.0f, 0.0f},
        {-100.0f, 100.0f}, {100.0f, -100.0f}, {-30.0f, 60.0f}, {0.0f, -50.0f},  {-50.0f, -100.0f}};
    for (const float saturation : {0.0f, 20.0f, 60.0f, 100.0f})
        for (const auto& [from, to] : biasMoves)
            cases.push_back({false, {from, saturation}, {to, saturation}});

    for (const auto& c : cases)
    {
        const auto name = (c.onset ? juce::String("onset") : juce::String("move")) + " bias " +
                          juce::String(c.from.bias) + " -> " + juce::String(c.to.bias) + ", saturation " +
                          juce::String(c.from.saturation) + " -> " + juce::String(c.to.saturation);
        SCOPED_TRACE(name);
        const std::initializer_list<std::pair<const char*, float>> first = {
            {ParamIds::tapeBias, c.from.bias}, {ParamIds::tapeSaturation, c.from.saturation}};
        Strip changed(first), held(first);
        changed.render(c.onset ? silence : before);
        held.render(c.onset ? silence : before);
        changed.set(ParamIds::tapeBias, c.to.bias);
        changed.set(ParamIds::tapeSaturation, c.to.saturation);
        const auto a = changed.render(c.onset ? onset : after);
        const auto b = held.render(c.onset ? silence : after);

        double thump = 0.0;
        for (int ch = 0; ch < 2; ++ch)
        {
            LowPass40Hz lowPass(rate);
            for (int i = 0; i < second; ++i)
                thump = std::max(thump,
                                 std::abs(lowPass.process((double)a.getSample(ch, i) - b.getSample(ch, i))));
        }
        const auto thumpDb = 20.0 * std::log10(thump + 1e-30);
        std::cout << name << ": below 40 Hz " << thumpDb << " dBFS\n";
        EXPECT_LT(thumpDb, c.limitDb);
    }
}
