#pragma once

#include "presets/bar/PresetBar.h"

#include <vector>

// What the help panel explains about the faceplate: the mouse and keyboard tips that belong to the
// faceplate's controls (the preset bar brings its own general ones), and one section per part of
// the strip, in signal order.
std::vector<olvenmark::presets::PresetBar::Tip> faceplateTips();
std::vector<olvenmark::presets::PresetBar::HelpSection> faceplateHelpSections();
