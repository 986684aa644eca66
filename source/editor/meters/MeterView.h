#pragma once

#include "processor/engine/MeterReadings.h"

#include <atomic>

// What the editor's meters see of the plug-in: the levels the audio thread publishes, and the two
// choices of the output meter that the plug-in keeps for the session, so that both meters, the
// METER IN | OUT switch and a reopened editor agree. Nothing else of the plug-in is reachable here.
struct MeterView
{
    const MeterReadings& readings;
    std::atomic<MeterScale>& outputMeterMode;
    std::atomic<MeterSource>& outputMeterSource;
};
