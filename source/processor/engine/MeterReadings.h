#pragma once

#include <atomic>

// Which of the strip's levels the output meter shows: the input after the input gain, or the output.
// The editor chooses; the plug-in keeps the choice with the session.
enum class MeterSource
{
    output,
    input
};

// The output meter's scale: peak level in dBFS, or the VU's averaged level. Chosen by clicking the
// meter and kept with the session, like the source.
enum class MeterScale
{
    vu,
    dbfs
};

// Levels published by the audio thread once per block and polled by the editor's meters. Each
// field is a single lock-free atomic written with relaxed ordering: the meters only need a
// recent value, never a consistent snapshot of all six.
struct MeterReadings
{
    std::atomic<float> compressorGainReductionDb{0.0f};
    std::atomic<float> limiterGainReductionDb{0.0f};
    std::atomic<float> inputPeak{0.0f};
    std::atomic<float> outputPeak{0.0f};
    std::atomic<float> inputRms{0.0f};
    std::atomic<float> outputRms{0.0f};

    // Per EQ band, written after every chunk: the dynamic cut in dB (0 or below) and the band
    // detector's level in dB (-120 floor). A reader may see different bands from different chunks.
    std::atomic<float> bandCutDb[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    std::atomic<float> bandLevelDb[4] = {-120.0f, -120.0f, -120.0f, -120.0f};

    static void store(std::atomic<float>& field, float value)
    {
        field.store(value, std::memory_order_relaxed);
    }
    static float load(const std::atomic<float>& field) { return field.load(std::memory_order_relaxed); }
};
