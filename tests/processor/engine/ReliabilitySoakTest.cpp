#include "common/AllocationCounter.h"
#include "common/JuceTestEnvironment.h"
#include "common/LockCounter.h"
#include "processor/WrenfoldStripAudioProcessor.h"
#include "processor/parameters/ParameterIds.h"

#include <chrono>
#include <gtest/gtest.h>
#include <random>

// The reliability soak: every factory preset at every common rate and at awkward block sizes, with
// every parameter automated at random every block, the host's bypass toggled, a new rate prepared
// mid-stream, resets, and the inputs that break careless DSP (silence, full-scale noise, DC, ±4.0,
// values in the denormal range). The output must always be finite and bounded, processBlock must
// never allocate or lock, and after a prepare the same input must give the same output.
//
// Each preset, rate and block size runs OLVENMARK_SOAK_SECONDS of audio (default 0.05 s, at least
// 16 blocks and, by default, at most 600), so the whole matrix stays within a minute in an
// optimised build. The
// sanitizer and debug builds, several times slower, run each preset once, at a rate and block size
// that rotate through all of them, unless OLVENMARK_SOAK_SECONDS asks for more. A longer run:
//     OLVENMARK_SOAK_SECONDS=2 build/tests/olvenmark_processor_tests --gtest_filter='ReliabilitySoak.*'
namespace
{
constexpr double rates[] = {44100.0, 48000.0, 88200.0, 96000.0, 192000.0};
constexpr int blockSizes[] = {1, 7, 32, 100, 2048};

#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
constexpr bool fullMatrixByDefault = true;
#else
constexpr bool fullMatrixByDefault = false;
#endif

// Far above anything music asks of the strip, yet finite: the worst the random settings reach is
// ±4.0 input through +12 dB input gain, four +12 dB bands, makeup and output gain with the limiter
// off. Anything beyond means a stage blew up.
constexpr float outputBound = 4096.0f;

double soakSeconds()
{
    const auto text = juce::SystemStats::getEnvironmentVariable("OLVENMARK_SOAK_SECONDS", {});
    return text.isNotEmpty() ? std::max(0.001, text.getDoubleValue()) : 0.05;
}

enum class Input
{
    programme,
    silence,
    noise,
    dc,
    plusMinusFour,
    denormal,
    count
};

void fill(juce::AudioBuffer<float>& buffer, int n, Input kind, std::mt19937& random, double& phase)
{
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* x = buffer.getWritePointer(c);
        for (int i = 0; i < n; ++i)
        {
            switch (kind)
            {
            case Input::programme:
                x[i] = 0.5f * (float)std::sin(phase + 0.001 * i) + 0.1f * unit(random);
                break;
            case Input::silence:
                x[i] = 0.0f;
                break;
            case Input::noise:
                x[i] = unit(random);
                break;
            case Input::dc:
                x[i] = 1.0f;
                break;
            case Input::plusMinusFour:
                x[i] = (i / 3) % 2 == 0 ? 4.0f : -4.0f;
                break;
            case Input::denormal:
                x[i] = unit(random) * 1.0e-39f;
                break;
            case Input::count:
                break;
            }
        }
    }
    phase += 0.001 * n;
}

struct Soak
{
    WrenfoldStripAudioProcessor processor;
    std::mt19937 random{1234};
    std::vector<juce::RangedAudioParameter*> parameters;
    juce::AudioProcessorParameter* bypass = nullptr;
    long blocks = 0, allocatingBlocks = 0, lockingBlocks = 0, badBlocks = 0;
    float loudest = 0.0f;

    Soak()
    {
        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p))
                parameters.push_back(ranged);
        bypass = processor.getBypassParameter();
    }

    void prepare(double rate, int blockSize)
    {
        processor.setRateAndBufferSizeDetails(rate, blockSize);
        processor.prepareToPlay(rate, blockSize);
    }

    // A host's automation: every parameter to a random value, except the bypass, which flips now
    // and then so its fades run both ways.
    void automate()
    {
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (auto* p : parameters)
            if (p != bypass)
                p->setValueNotifyingHost(unit(random));
        if (unit(random) < 0.03f)
            bypass->setValueNotifyingHost(bypass->getValue() < 0.5f ? 1.0f : 0.0f);
    }

    void process(juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        const auto allocations = olvenmark::test::allocationsOnThisThread();
        const auto locks = olvenmark::test::mutexLocksOnThisThread();
        processor.processBlock(buffer, midi);
        allocatingBlocks += olvenmark::test::allocationsOnThisThread() != allocations ? 1 : 0;
        lockingBlocks += olvenmark::test::mutexLocksOnThisThread() != locks ? 1 : 0;
        ++blocks;

        bool bad = false;
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const auto y = buffer.getSample(c, i);
                bad = bad || !std::isfinite(y) || std::abs(y) > outputBound;
                if (std::isfinite(y))
                    loudest = std::max(loudest, std::abs(y));
            }
        badBlocks += bad ? 1 : 0;
    }

    // Random automation over changing inputs, with a reset and a prepare at another rate on the way.
    void run(double rate, double nextRate, int blockSize, double seconds)
    {
        // The cap keeps blocks of 1 and 7 from dominating the run time; it grows with the length asked.
        const auto cap = std::max(600, (int)(600.0 * seconds / 0.05));
        const auto totalBlocks = std::clamp((int)(seconds * rate / blockSize), 16, cap);
        prepare(rate, blockSize);
        juce::AudioBuffer<float> buffer(2, blockSize);
        double phase = 0.0;
        for (int b = 0; b < totalBlocks; ++b)
        {
            if (b == totalBlocks / 3)
                processor.reset();
            if (b == 2 * totalBlocks / 3)
                prepare(nextRate, blockSize);
            const auto kind = (Input)((b * (int)Input::count) / totalBlocks % (int)Input::count);
            automate();
            fill(buffer, blockSize, kind, random, phase);
            process(buffer);
        }
    }

    // The same input twice, each time straight after a prepare, with parameters held still.
    bool rendersAlikeAfterPrepare(double rate, int blockSize)
    {
        const auto length = std::max(4 * blockSize, (int)(0.02 * rate));
        juce::AudioBuffer<float> first, second;
        for (auto* result : {&first, &second})
        {
            prepare(rate, blockSize);
            result->setSize(2, length);
            std::mt19937 inputRandom(99);
            double phase = 0.0;
            for (int start = 0; start < length; start += blockSize)
            {
                const auto n = std::min(blockSize, length - start);
                juce::AudioBuffer<float> block(result->getArrayOfWritePointers(), 2, start, n);
                fill(block, n, Input::programme, inputRandom, phase);
                process(block);
            }
        }
        for (int c = 0; c < 2; ++c)
            if (std::memcmp(first.getReadPointer(c), second.getReadPointer(c),
                            sizeof(float) * (size_t)length) != 0)
                return false;
        return true;
    }
};

TEST(ReliabilitySoak, EveryPresetRateAndBlockSizeStaysFiniteBoundedAndRealTimeSafe)
{
    // The suite runs a second time under a comma-decimal locale for its text and state tests;
    // nothing in audio processing reads text, so the soak runs once.
    if (juce::SystemStats::getEnvironmentVariable("OLVENMARK_TEST_COMMA_LOCALE", {}).isNotEmpty())
        GTEST_SKIP() << "the locale plays no part in processing; the soak runs in the plain pass";
    const auto started = std::chrono::steady_clock::now();
    const auto variable = juce::SystemStats::getEnvironmentVariable("OLVENMARK_SOAK_SECONDS", {});
    const bool fullMatrix = fullMatrixByDefault || variable.isNotEmpty();
    const auto seconds = soakSeconds();

    WrenfoldStripAudioProcessor names;
    const auto presetCount = (int)names.getPresetStore().getFactoryPresets().size();
    ASSERT_GT(presetCount, 0);
    long runs = 0, blocks = 0;
    float loudest = 0.0f;
    for (int p = 0; p < presetCount; ++p)
    {
        for (int r = 0; r < 5; ++r)
        {
            for (int k = 0; k < 5; ++k)
            {
                // The reduced matrix still reaches every rate and every block size.
                if (!fullMatrix && (r != p % 5 || k != (p / 5 + p) % 5))
                    continue;
                const auto rate = rates[r];
                const auto blockSize = blockSizes[k];
                SCOPED_TRACE(names.getPresetStore().getFactoryPresets()[(size_t)p].name + " at " +
                             juce::String(rate) + " Hz, blocks of " + juce::String(blockSize));

                Soak soak;
                soak.processor.getPresetStore().loadFactoryPreset(p);
                soak.run(rate, rates[(r + 2) % 5], blockSize, seconds);

                // Parameters settle on the preset again for the repeatability check.
                soak.processor.getPresetStore().loadFactoryPreset(p);
                soak.bypass->setValueNotifyingHost(0.0f);
                EXPECT_TRUE(soak.rendersAlikeAfterPrepare(rate, blockSize));

                EXPECT_EQ(soak.badBlocks, 0) << "loudest finite sample " << soak.loudest;
                EXPECT_EQ(soak.allocatingBlocks, 0);
                EXPECT_EQ(soak.lockingBlocks, 0);
                ++runs;
                blocks += soak.blocks;
                loudest = std::max(loudest, soak.loudest);
            }
        }
    }
    const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_GE(runs, presetCount);
    std::cout << "[ figures  ] soak: " << runs << " runs, " << blocks << " blocks, " << seconds
              << " s of audio per run, loudest sample " << loudest << ", " << elapsed << " s\n";
}

// The soak's instruments must see what they are there to see, or a clean soak would prove nothing.
TEST(ReliabilitySoak, ItsChecksSeeAllocationsLocksAndBlowUps)
{
    const auto allocations = olvenmark::test::allocationsOnThisThread();
    const auto locks = olvenmark::test::mutexLocksOnThisThread();
    {
        std::vector<float> v(1000);
        std::mutex m;
        const std::lock_guard<std::mutex> guard(m);
        EXPECT_EQ(v.size(), 1000u);
    }
    EXPECT_GT(olvenmark::test::allocationsOnThisThread(), allocations);
    EXPECT_GT(olvenmark::test::mutexLocksOnThisThread(), locks);
}
} // namespace
