#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// Delays the untouched input by exactly the reported latency, so that the bypass crossfade
// blends against a dry signal that lines up sample for sample with the processed one.
class DryDelayLine
{
public:
    void prepare(int latencySamples)
    {
        for (auto& line : lines)
            line.assign(static_cast<size_t>(latencySamples) + 1, 0.0f);
        writeIndex = 0;
    }

    void reset()
    {
        for (auto& line : lines)
            std::fill(line.begin(), line.end(), 0.0f);
    }

    // Writes one input sample of a channel and returns that channel's sample from latency ago.
    float pushAndRead(int channel, float input)
    {
        auto& line = lines[static_cast<size_t>(channel)];
        line[static_cast<size_t>(writeIndex)] = input;
        auto readIndex = writeIndex + 1;
        if (readIndex == static_cast<int>(line.size()))
            readIndex = 0;
        return line[static_cast<size_t>(readIndex)];
    }

    // Called once per sample after every channel has been pushed.
    void advance()
    {
        if (++writeIndex == static_cast<int>(lines[0].size()))
            writeIndex = 0;
    }

private:
    std::vector<float> lines[2];
    int writeIndex = 0;
};
