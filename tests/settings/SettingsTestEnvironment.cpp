// One JUCE initialiser for the whole settings test executable: the settings file saves through a
// timer and is deleted with the framework's other shutdown objects.
#include "common/JuceTestEnvironment.h"
