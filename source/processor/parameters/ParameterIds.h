#pragma once

// Parameter IDs: the keys of the saved state, the preset files, the factory table and the
// faceplate layout. Kept in one place so a typo cannot silently create a second parameter.
namespace ParamIds
{
inline constexpr const char* transientOn = "transientOn";
inline constexpr const char* filtersOn = "filtersOn";
inline constexpr const char* eqOn = "eqOn";
inline constexpr const char* compressorOn = "compressorOn";
inline constexpr const char* tapeOn = "tapeOn";
inline constexpr const char* masterBypass = "masterBypass";
inline constexpr const char* compressorMode = "compressorMode";
inline constexpr const char* punch = "punch";
inline constexpr const char* sustain = "sustain";
inline constexpr const char* lowCut = "lowCut";
inline constexpr const char* highCut = "highCut";
inline constexpr const char* lowFreq = "lowFreq";
inline constexpr const char* lowGain = "lowGain";
inline constexpr const char* lowMidFreq = "lowMidFreq";
inline constexpr const char* lowMidGain = "lowMidGain";
inline constexpr const char* highMidFreq = "highMidFreq";
inline constexpr const char* highMidGain = "highMidGain";
inline constexpr const char* highShelfFreq = "highShelfFreq";
inline constexpr const char* highShelfGain = "highShelfGain";
inline constexpr const char* compressorThreshold = "compressorThreshold";
inline constexpr const char* compressorAttack = "compressorAttack";
inline constexpr const char* compressorRelease = "compressorRelease";
inline constexpr const char* compressorMakeup = "compressorMakeup";
inline constexpr const char* tapeType = "tapeType";
inline constexpr const char* tapeSaturation = "tapeSaturation";
inline constexpr const char* wowFlutter = "wowFlutter";
inline constexpr const char* tapeMix = "tapeMix";
inline constexpr const char* outputGain = "outputGain";
inline constexpr const char* inputGain = "inputGain";
inline constexpr const char* lowShape = "lowShape";
inline constexpr const char* highShape = "highShape";
inline constexpr const char* lowMidQ = "lowMidQ";
inline constexpr const char* highMidQ = "highMidQ";
inline constexpr const char* transientPosition = "transientPosition";
inline constexpr const char* lowDynamic = "lowDynamic";
inline constexpr const char* lowDynamicThreshold = "lowDynamicThreshold";
inline constexpr const char* lowMidDynamic = "lowMidDynamic";
inline constexpr const char* lowMidDynamicThreshold = "lowMidDynamicThreshold";
inline constexpr const char* highMidDynamic = "highMidDynamic";
inline constexpr const char* highMidDynamicThreshold = "highMidDynamicThreshold";
inline constexpr const char* highDynamic = "highDynamic";
inline constexpr const char* highDynamicThreshold = "highDynamicThreshold";
inline constexpr const char* compressorRatio = "compressorRatio";
inline constexpr const char* compressorMix = "compressorMix";
inline constexpr const char* limit = "limit";
inline constexpr const char* tapeBias = "tapeBias";
inline constexpr const char* width = "width";

inline constexpr int count = 47;
} // namespace ParamIds
