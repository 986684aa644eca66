#pragma once

#include <juce_core/juce_core.h>

// A bar on stderr, redrawn in place: only for a person watching a terminal, and only once a
// render has taken a second, so short renders print nothing but their result.
class ProgressBar
{
public:
    ProgressBar();

    void show(double fraction, const juce::String& note = {});

    // Takes the bar off its line, so that other output starts at the left margin.
    void clear();

    // Shows the bar full and moves past it, when it was shown at all.
    void finish(const juce::String& note = {});

private:
    bool enabled;
    bool visible = false;
    double started = juce::Time::getMillisecondCounterHiRes();
    double lastDrawn = 0.0;
};
