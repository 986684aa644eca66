// One JUCE initialiser for the whole editor test executable: image decoding, the image cache and
// typefaces expect the message manager to exist.
#include "common/JuceTestEnvironment.h"
