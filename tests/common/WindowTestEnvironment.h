#pragma once

// What a test executable that opens real windows needs: JUCE initialised once for the whole
// executable (image decoding, the image cache, typefaces and windows expect the message manager),
// and, on Linux, an X server made ready for windows without a window manager.
#include "common/JuceTestEnvironment.h"
#include "support/BareXServer.h"
