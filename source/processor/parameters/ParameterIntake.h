#pragma once

#include "processor/parameters/ParameterTable.h"
#include "processor/parameters/StripSettings.h"

// The chain's settings for the parameters' raw values: scale positions become frequencies and
// times, decibels become gains, percentages fractions. Plain arithmetic, real-time safe.
StripSettings stripSettingsFrom(const ParameterValues& values);
