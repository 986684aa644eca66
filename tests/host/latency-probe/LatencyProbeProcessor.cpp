// The latency probe: stereo in, stereo out, the input delayed by a fixed number of samples that it
// also reports as its latency, so a host that compensates latency gets its input back unchanged.
// Nothing else: no parameters, no editor, no state.
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
// With OLVENMARK_PROBE_LOG naming a file, the probe appends the host's calls to it (hosts may close
// or swallow a plug-in's standard error): the set-up calls as they come, and the process calls in
// between summed up, which shows what a host does around an export.
std::FILE* openLog()
{
    const auto* path = std::getenv("OLVENMARK_PROBE_LOG");
    return path != nullptr ? std::fopen(path, "a") : nullptr;
}

std::FILE* const logFile = openLog();
const bool logging = logFile != nullptr;

int latencyFromEnvironment()
{
    const auto* text = std::getenv("OLVENMARK_PROBE_LATENCY");
    if (text == nullptr)
        return 420;
    return juce::jlimit(0, 1 << 20, juce::String(text).getIntValue());
}
} // namespace

class LatencyProbeProcessor final : public juce::AudioProcessor
{
public:
    LatencyProbeProcessor()
        : AudioProcessor(BusesProperties()
                             .withInput("Input", juce::AudioChannelSet::stereo(), true)
                             .withOutput("Output", juce::AudioChannelSet::stereo(), true))
    {
        setLatencySamples(latencyFromEnvironment());
    }

    const juce::String getName() const override { return "Olvenmark Latency Probe"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

    bool isBusesLayoutSupported(const BusesLayout& layout) const override
    {
        return layout.getMainInputChannelSet() == juce::AudioChannelSet::stereo() &&
               layout.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
    }

    void prepareToPlay(double rate, int block) override
    {
        logCall("prepareToPlay(" + juce::String(rate) + ", " + juce::String(block) + ")");
        delay = latencyFromEnvironment();
        setLatencySamples(delay);
        // One ring per channel, one sample longer than the delay so that a delay of zero works too.
        for (auto& ring : rings)
            ring.assign((size_t)delay + 1, 0.0f);
        position = 0;
    }

    void releaseResources() override { logCall("releaseResources"); }
    void reset() override { logCall("reset"); }

    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        // What the host does that it promised not to: a call longer than the block size it set up.
        // Written to the log (a test plug-in only).
        if (logging && buffer.getNumSamples() > getBlockSize() && reportedOversizedCalls < 20)
        {
            ++reportedOversizedCalls;
            std::fprintf(logFile,
                         "latency probe: a process call of %d samples after a set-up for at most %d\n",
                         buffer.getNumSamples(), getBlockSize());
        }
        if (calls++ == 0 && logging)
            std::fprintf(logFile, "latency probe: first process call %d samples%s\n", buffer.getNumSamples(),
                         isNonRealtime() ? " (offline)" : "");
        samples += buffer.getNumSamples();
        const auto length = (int)rings[0].size();
        const auto channels = juce::jmin(buffer.getNumChannels(), 2);
        int end = position;
        for (int c = 0; c < channels; ++c)
        {
            auto* samples = buffer.getWritePointer(c);
            auto& ring = rings[(size_t)c];
            int p = position;
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                ring[(size_t)p] = samples[i];
                const auto read = p - delay < 0 ? p - delay + length : p - delay;
                samples[i] = ring[(size_t)read];
                p = p + 1 == length ? 0 : p + 1;
            }
            end = p;
        }
        position = end;
    }

private:
    void logCall(const juce::String& call)
    {
        if (!logging)
            return;
        if (calls > 0)
            std::fprintf(logFile, "latency probe: %lld samples in %lld process calls\n", samples, calls);
        calls = samples = 0;
        std::fprintf(logFile, "latency probe: %s\n", call.toRawUTF8());
        std::fflush(logFile);
    }

    long long calls = 0, samples = 0;
    int delay = 0;
    int position = 0;
    int reportedOversizedCalls = 0;
    std::vector<float> rings[2];
};

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new LatencyProbeProcessor();
}
