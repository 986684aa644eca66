#pragma once

#include "dsp/dynamics/Compressor.h"
#include "dsp/dynamics/TransientShaper.h"
#include "dsp/eq/ConsoleEq.h"
#include "dsp/filters/CutFilter.h"
#include "dsp/tape/TapeMachine.h"

// Everything the signal chain needs for one block, as plain numbers in the units the DSP modules
// take: what the intake (ParameterIntake.h) makes from the parameters' raw values. The engine sees
// only this, never a parameter object.
// A default-constructed value is not a setting of the strip (the mid bands' Q would be 0): the
// strip's defaults are stripSettingsFrom(defaultParameterValues()).
struct StripSettings
{
    float inputGain = 1.0f;  // linear
    float outputGain = 1.0f; // linear
    float width = 1.0f;      // 0 .. 1.5
    bool bypass = false;     // the faded, latency-matched dry path
    bool tapeOn = true;

    TransientShaper::Settings transient;

    CutFilter::Settings lowCut, highCut;

    ConsoleEq::Settings eq;
    Compressor::Settings compressor;
    TapeMachine::Settings tape;
    float limitDb = 0.0f; // -12 .. 0; above -0.05 the limiter is off
};
