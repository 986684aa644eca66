#pragma once

#include <vector>

// Four times oversampling in two 2x half-band FIR stages, linear phase, for one or two channels.
//
// Each stage uses the equiripple half-band design of the framework's filter designer, so the
// response is the framework's own; the work is arranged for speed instead: the half-band's zero
// taps are never visited (polyphase), the even branch folds its symmetric taps, the channels run
// interleaved through one loop and the history lives in mirrored ring buffers, so no state is ever
// shifted. Every sample is computed with the same operations in the same order as the framework's
// half-band stages, so the results agree with them to the last bit where the compiler keeps
// single-precision arithmetic unfused.
//
// All storage is sized in prepare; processUp and processDown allocate nothing.
class HalfBandOversampler
{
public:
    static constexpr int factor = 4;
    static constexpr int maxChannels = 2;

    // One 2x stage: normalised transition width and stopband attenuation (dB, negative) of the
    // upsampling and of the downsampling filter.
    struct StageDesign
    {
        float transitionWidthUp, stopbandDbUp, transitionWidthDown, stopbandDbDown;
    };

    // first: the stage next to the host rate; second: the stage next to the 4x rate.
    void prepare(int numChannels, int maxHostSamples, const StageDesign& first, const StageDesign& second);
    void reset();

    // Upsamples n <= maxHostSamples host samples per channel into 4n samples per channel.
    // Channels missing from the call (numChannels below the prepared count) are taken as silence.
    void processUp(const float* const* input, int numChannels, int n, float* const* oversampled);

    // Downsamples 4n oversampled samples per channel into n host samples per channel.
    void processDown(const float* const* oversampled, int numChannels, int n, float* const* output);

    // Delay of the up and down round trip in oversampled samples; the filters are symmetric, so this
    // is exact. A quarter of it is the delay in host samples, which may end in a fraction.
    int roundTripDelayOversampled() const { return roundTripDelay; }
    int preparedChannels() const { return channels; }

private:
    // Per channel-interleaved frames: each frame is written twice, at its slot and one capacity
    // further on, so that the newest frames and the history before them are always one contiguous
    // run of memory.
    class MirroredHistory
    {
    public:
        void prepare(int historyFrames, int maxChunkFrames, int numChannels);
        void clear();

        // Channels: the prepared channel count (the frame stride), known where the call is compiled.
        template <int Channels> void push(const float* frame)
        {
            float* a = data.data() + writeIndex * Channels;
            float* b = a + capacity * Channels;
            for (int c = 0; c < Channels; ++c)
                a[c] = b[c] = frame[c];
            if (++writeIndex == capacity)
                writeIndex = 0;
        }

        // The first of the last m frames pushed, with historyFrames frames readable before it.
        const float* chunkStart(int m) const
        {
            int first = writeIndex - m;
            if (first < 0)
                first += capacity;
            if (first < history)
                first += capacity;
            return data.data() + first * stride;
        }

    private:
        std::vector<float> data;
        int history = 0, capacity = 0, stride = 1, writeIndex = 0;
    };

    // One linear-phase half-band filter of length 4h + 3 (centre tap 0.5 at 2h + 1, the other odd
    // taps zero). Its even taps, folded pairwise, are stored once: pair p weights x[i - p] and
    // x[i - (2h + 1 - p)].
    struct HalfBand
    {
        void design(float transitionWidth, float stopbandDb, float gain);
        int halfOrder = 0; // h
        std::vector<float> pairs;
    };

    struct Stage
    {
        HalfBand up, down;
        MirroredHistory upInput, downEven, downOdd;
    };

    // out[k] = sum over pairs p of (x[k - p*C] + x[k - (2h + 1 - p)*C]) * pair[p], for k in
    // [0, count), C the prepared channel count: the folded even branch over interleaved frames.
    void foldedBranch(const HalfBand& filter, const float* x, float* out, int count) const;

    template <int Channels>
    void up(const float* const* input, int numChannels, int n, float* const* oversampled);
    template <int Channels>
    void down(const float* const* oversampled, int numChannels, int n, float* const* output);

    int channels = 2;
    int maxSamples = 0;
    int roundTripDelay = 0;
    Stage stages[2];
    std::vector<float> scratch;
};
