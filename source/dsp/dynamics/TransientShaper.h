#pragma once

#include "dsp/Transition.h"

#include <juce_audio_basics/juce_audio_basics.h>

// Punch and sustain by gain riding. Three peak followers (instant attack with a 40 ms release, a
// 20 ms attack with a 40 ms release, and an instant attack with a 400 ms release) are compared in
// dB: the fast one running ahead of the 20 ms one marks an onset, the 400 ms one staying above the
// fast one marks a decay. One common gain, limited to -24 .. +12 dB, is applied to every channel,
// so a hard-panned source moves both channels alike.
//
// The shaper sits before the cut filters or after the oversampled section. When it moves, it fades
// its effect (the gain in dB) out at the old place over 8 ms and back in at the new one. The fade
// advances once per sample, or by the chunk length while the shaper is switched off, so a move
// always completes whether or not the shaper is on.
class TransientShaper
{
public:
    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    // Where in the chain it runs.
    enum class Place
    {
        pre, // before the cut filters
        post // after the oversampled section
    };

    // Ramp lengths at the host rate (on 20 ms, punch and sustain 30 ms, the move's fade 8 ms) and the
    // follower coefficients.
    void prepare(double sampleRate);

    // Clears the three followers.
    void reset();

    // The parameters' own values, once per host block.
    struct Settings
    {
        float on = 1.0f;      // the switch's raw value, on at 0.5 and above: the shaper fades its own way
        float punch = 0.0f;   // -100 .. 100
        float sustain = 0.0f; // -100 .. 100
        Place place = Place::post;
    };

    // Switching on from fully off, or with a jump, starts from cleared followers. A jump also puts
    // the shaper at its place at once; gliding, it moves there chunk by chunk (beginChunk).
    void setSettings(const Settings& settings, Transition transition);

    // Called at the start of every chunk, before process(): takes a move one step further (fade
    // out, change places once faded out, fade back in) and returns where the shaper runs for this
    // chunk. The chain must call process() there, once.
    Place beginChunk();

    // In place on one or two channels, n samples.
    void process(float* const* channels, int numChannels, int n);

    // No fade in progress and switched off: the audio is left untouched.
    bool isIdleOff() const { return !on.isSmoothing() && on.getTargetValue() <= 0.0f; }

    float fastEnvelope() const { return fast; }
    float slowEnvelope() const { return slow; }
    float holdEnvelope() const { return hold; }

private:
    Ramp on, punch, sustain;
    Ramp positionFade;
    Place place = Place::post, requestedPlace = Place::post;
    float fast = 0.0f, slow = 0.0f, hold = 0.0f;
    float release40 = 0.0f, attack20 = 0.0f, release400 = 0.0f;
};
