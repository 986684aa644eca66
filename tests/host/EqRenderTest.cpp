// A user-level check of the equaliser through the real bundle: the factory preset with the most EQ
// ("Snare": +3 dB bell at 100 Hz, -3 dB at 400 Hz with Q 1.4, +4.5 dB high shelf at 8 kHz) renders a
// file whose spectrum differs from the same preset with the EQ switched off where, and by about as
// much as, its settings say.
#include "common/JuceTestEnvironment.h"
#include "common/Pi.h"

#include <complex>
#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int length = 96000;

// Probe tones, quiet (-36 dBFS each) so that the saturation of the preset stays out of the way.
const double probes[] = {100.0, 250.0, 400.0, 1000.0, 2000.0, 5000.0, 8000.0, 12000.0, 16000.0};

juce::File bundle()
{
    return juce::File(OLVENMARK_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
}

// Renders the probe tones through the preset, EQ on or off, into a WAV file.
void renderTo(const juce::File& file, bool eqOn)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, bundle().getFullPathName());
    ASSERT_EQ(types.size(), 1);
    juce::String error;
    auto instance = format.createInstanceFromDescription(*types[0], rate, 512, error);
    ASSERT_NE(instance, nullptr) << error;

    int snare = -1;
    for (int i = 0; i < instance->getNumPrograms(); ++i)
        if (instance->getProgramName(i) == "Snare")
            snare = i;
    ASSERT_GE(snare, 0);
    instance->setCurrentProgram(snare);
    for (auto* p : instance->getParameters())
        if (p->getName(100) == "EQ")
            p->setValueNotifyingHost(eqOn ? 1.0f : 0.0f);

    instance->setRateAndBufferSizeDetails(rate, 512);
    instance->prepareToPlay(rate, 512);
    juce::AudioBuffer<float> audio(2, length);
    for (int i = 0; i < length; ++i)
    {
        double x = 0.0;
        for (size_t k = 0; k < std::size(probes); ++k)
            x += 0.0158 * std::sin(2.0 * pi * probes[k] * i / rate + 0.7 * (double)k);
        audio.setSample(0, i, (float)x);
        audio.setSample(1, i, (float)x);
    }
    juce::MidiBuffer midi;
    for (int start = 0; start < length; start += 512)
    {
        juce::AudioBuffer<float> block(audio.getArrayOfWritePointers(), 2, start,
                                       std::min(512, length - start));
        instance->processBlock(block, midi);
    }
    instance->releaseResources();

    file.deleteFile();
    auto stream = file.createOutputStream();
    ASSERT_NE(stream, nullptr);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), rate, 2, 32, {}, 0));
    ASSERT_NE(writer, nullptr);
    stream.release(); // the writer owns it now
    ASSERT_TRUE(writer->writeFromAudioSampleBuffer(audio, 0, length));
}

// Level of each probe in the second half of the file, in dB.
std::vector<double> probeLevels(const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    EXPECT_NE(reader, nullptr);
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> audio(2, (int)reader->lengthInSamples);
    reader->read(&audio, 0, audio.getNumSamples(), 0, true, true);

    std::vector<double> levels;
    const int from = audio.getNumSamples() / 2, to = audio.getNumSamples();
    for (const double f : probes)
    {
        std::complex<double> sum;
        for (int i = from; i < to; ++i)
            sum += (double)audio.getSample(0, i) * std::polar(1.0, -2.0 * pi * f * i / rate);
        levels.push_back(20.0 * std::log10(2.0 * std::abs(sum) / (to - from)));
    }
    return levels;
}

// What the preset's EQ settings say, from the analog prototypes of its three bands.
double expectedDifferenceDb(double f)
{
    const auto bell = [f](double f0, double q, double db)
    {
        const double a = std::pow(10.0, db / 40.0);
        const std::complex<double> s{0.0, f / f0};
        return std::abs((s * s + s * a / q + 1.0) / (s * s + s / (a * q) + 1.0));
    };
    const auto firstOrderShelf = [f](double fc, double db)
    {
        const double g = std::pow(10.0, db / 20.0);
        const std::complex<double> s{0.0, f / fc};
        return std::abs((g * s + std::sqrt(g)) / (s + std::sqrt(g)));
    };
    // lowShape 0.5 is a bell of Q 0.7; the cut at 400 Hz is 15 % narrower; highShape 0 is the
    // first-order shelf.
    return 20.0 *
           std::log10(bell(100.0, 0.7, 3.0) * bell(400.0, 1.15 * 1.4, -3.0) * firstOrderShelf(8000.0, 4.5));
}
} // namespace

TEST(HostedEqRender, SnarePresetChangesTheSpectrumWhereItsSettingsSay)
{
    const auto folder = juce::File::createTempFile("olvenmark-eq-render");
    ASSERT_TRUE(folder.createDirectory());
    const auto on = folder.getChildFile("snare-eq-on.wav");
    const auto off = folder.getChildFile("snare-eq-off.wav");
    renderTo(on, true);
    renderTo(off, false);
    const auto withEq = probeLevels(on);
    const auto withoutEq = probeLevels(off);
    folder.deleteRecursively();
    ASSERT_EQ(withEq.size(), std::size(probes));
    ASSERT_EQ(withoutEq.size(), std::size(probes));

    // The preset's compressor, transient shaper and tape see the equalised signal: they shift the
    // overall level a little and move single tones by a few tenths of a dB (the tones' summed
    // envelope differs with and without the EQ). The shape of the difference is the equaliser's.
    double offset = 0.0;
    for (size_t k = 0; k < std::size(probes); ++k)
        offset += (withEq[k] - withoutEq[k] - expectedDifferenceDb(probes[k])) / (double)std::size(probes);
    std::cout << "overall level offset " << offset << " dB\n";
    EXPECT_LT(std::abs(offset), 1.0);
    for (size_t k = 0; k < std::size(probes); ++k)
    {
        const double measured = withEq[k] - withoutEq[k];
        const double expected = expectedDifferenceDb(probes[k]);
        std::cout << probes[k] << " Hz: EQ on minus off " << measured << " dB, settings say " << expected
                  << " dB\n";
        EXPECT_NEAR(measured - offset, expected, 0.75) << probes[k] << " Hz";
    }
    // Where: boosted lows at 100 Hz, the dip at 400 Hz, the shelf rising to the top.
    EXPECT_GT(withEq[0] - withoutEq[0] - offset, 2.0);
    EXPECT_LT(withEq[2] - withoutEq[2] - offset, -1.8);
    EXPECT_GT(withEq[8] - withoutEq[8] - offset, 3.0);
}
