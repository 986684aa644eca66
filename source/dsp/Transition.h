#pragma once

// How a module takes new settings. Block by block its ramps glide from where they are to the new
// targets, so that no control clicks; when the chain is prepared, or a whole state is restored,
// they jump there at once.
enum class Transition
{
    glide,
    jump
};

// Moves one ramp (a juce::SmoothedValue or anything with the same two setters) to its target the
// way the transition asks: the one place the choice between gliding and jumping is written.
template <typename Ramp, typename Value> void moveRamp(Ramp& ramp, Value target, Transition transition)
{
    if (transition == Transition::jump)
        ramp.setCurrentAndTargetValue(target);
    else
        ramp.setTargetValue(target);
}
