#pragma once

// The one list of the strip's parameters, in the order hosts list them: each line gives the ID
// (the key of the saved state, the preset files, the factory table and the faceplate layout), the
// name hosts show, and the rule that makes the rest of its description (kind, range, default, unit,
// text and typed-text parser; ParameterTable.cpp defines the rules). Everything else is made from
// this list: the ID constants below, the parameter index, the count, the table the framework's
// parameters are built from and the intake that reads them every block. Adding a parameter is one
// line here (and the code that uses it).
//
// The rule is only ever expanded inside ParameterTable.cpp, so it may name what that file defines.
#define OLVENMARK_PARAMETERS(X)                                                                              \
    X(transientOn, "Transient", onOff(true))                                                                 \
    X(filtersOn, "Filters", onOff(true))                                                                     \
    X(eqOn, "EQ", onOff(true))                                                                               \
    X(compressorOn, "Compressor", onOff(true))                                                               \
    X(tapeOn, "Tape", onOff(true))                                                                           \
    X(masterBypass, "Bypass", onOff(false))                                                                  \
    X(compressorMode, "Compressor FET", onOff(false))                                                        \
    X(punch, "Punch", shaperAmount())                                                                        \
    X(sustain, "Sustain", shaperAmount())                                                                    \
    X(lowCut, "Low Cut", cutScale(T::lowCut()))                                                              \
    X(highCut, "High Cut", cutScale(T::highCut()))                                                           \
    X(lowFreq, "Low Bell Frequency", frequencyScale(T::lowFreq(), 2.0f))                                     \
    X(lowGain, "Low Bell", gain())                                                                           \
    X(lowMidFreq, "Low Mid Frequency", frequencyScale(T::lowMidFreq(), 0.0f))                                \
    X(lowMidGain, "Low Mid", gain())                                                                         \
    X(highMidFreq, "High Mid Frequency", frequencyScale(T::highMidFreq(), 1.0f))                             \
    X(highMidGain, "High Mid", gain())                                                                       \
    X(highShelfFreq, "High Shelf Frequency", frequencyScale(T::highShelfFreq(), 2.0f))                       \
    X(highShelfGain, "High Shelf", gain())                                                                   \
    X(compressorThreshold, "Threshold", threshold())                                                         \
    X(compressorAttack, "Attack", timeScale(T::compressorAttack(), 1.0f))                                    \
    X(compressorRelease, "Release", timeScale(T::compressorRelease(), 3.0f))                                 \
    X(compressorMakeup, "Makeup", decibels(0.0f, 12.0f))                                                     \
    X(tapeType, "Tape Type", tapeTypeBlend())                                                                \
    X(tapeSaturation, "Saturation", percent(0.0f, 20.0f))                                                    \
    X(wowFlutter, "Wow / Flutter", percent(0.0f, 25.0f))                                                     \
    X(tapeMix, "Tape Mix", percent(0.0f, 100.0f))                                                            \
    X(outputGain, "Output", gain())                                                                          \
    X(inputGain, "Input", gain())                                                                            \
    X(lowShape, "Low Shape", bandShape(0.5f, BandShape::lowBandBellQ))                                       \
    X(highShape, "High Shape", bandShape(0.0f, BandShape::highBandBellQ))                                    \
    X(lowMidQ, "Low Mid Q", bellQ())                                                                         \
    X(highMidQ, "High Mid Q", bellQ())                                                                       \
    X(transientPosition, "Transient Position", preOrPost())                                                  \
    X(lowDynamic, "Low Dynamic", onOff(false))                                                               \
    X(lowDynamicThreshold, "Low Dynamic Threshold", threshold())                                             \
    X(lowMidDynamic, "Low Mid Dynamic", onOff(false))                                                        \
    X(lowMidDynamicThreshold, "Low Mid Dynamic Threshold", threshold())                                      \
    X(highMidDynamic, "High Mid Dynamic", onOff(false))                                                      \
    X(highMidDynamicThreshold, "High Mid Dynamic Threshold", threshold())                                    \
    X(highDynamic, "High Dynamic", onOff(false))                                                             \
    X(highDynamicThreshold, "High Dynamic Threshold", threshold())                                           \
    X(compressorRatio, "Ratio", ratio())                                                                     \
    X(compressorMix, "Compressor Mix", percent(0.0f, 100.0f))                                                \
    X(limit, "Limit", ceiling())                                                                             \
    X(tapeBias, "Tape Bias", percent(-100.0f, 0.0f))                                                         \
    X(width, "Width", stereoWidth())

// The IDs as constants, so a typo is a compile error instead of a silent second parameter.
namespace ParamIds
{
#define OLVENMARK_PARAMETER_ID(id, name, rule) inline constexpr const char* id = #id;
OLVENMARK_PARAMETERS(OLVENMARK_PARAMETER_ID)
#undef OLVENMARK_PARAMETER_ID

#define OLVENMARK_COUNT_PARAMETER(id, name, rule) +1
inline constexpr int count = 0 OLVENMARK_PARAMETERS(OLVENMARK_COUNT_PARAMETER);
#undef OLVENMARK_COUNT_PARAMETER
} // namespace ParamIds

// Each parameter's place in the list: the index of its entry in parameterTable() and of its value
// in ParameterValues.
enum class Param : int
{
#define OLVENMARK_PARAMETER_INDEX(id, name, rule) id,
    OLVENMARK_PARAMETERS(OLVENMARK_PARAMETER_INDEX)
#undef OLVENMARK_PARAMETER_INDEX
};
