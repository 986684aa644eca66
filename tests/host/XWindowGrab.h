#pragma once

#include <juce_graphics/juce_graphics.h>

// The pixels an X window shows on screen, children included, read back from the X server: what a
// user would see of a plug-in's editor embedded in a host's window. Only the part of the window
// that lies on the screen can be read; a null image when it cannot be read.
juce::Image grabXWindow(void* nativeWindowHandle, juce::Rectangle<int> area);
