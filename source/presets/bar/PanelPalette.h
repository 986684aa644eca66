#pragma once

#include <juce_graphics/juce_graphics.h>

// The window's colours, kept in one place: the preset bar, its help panel and the parts drawn on
// the faceplate take them from here, so that the two halves of the window stay one design. They
// live beside the panel font because this is the lowest folder every part of the window includes.
// Values are ARGB, as juce::Colour takes them.
namespace PanelPalette
{
// The slate of the faceplate's metal, behind the picture and the window; the knobs' value popups
// and the dynamic bands' threshold labels sit on it, slightly see-through.
constexpr juce::uint32 slate = 0xff1c262e;

// The amber ink printed on the faceplate: the legends, the meter source switch, the update tag.
constexpr juce::uint32 amberInk = 0xffe8a83f;

// The brighter amber of what the user is acting on: the preset bar's arrows and menu dots, the
// help panel's headings in focus, the outline of a value popup, a threshold label's text.
constexpr juce::uint32 accent = 0xffeba73a;

// The preset bar and the help panel: a near-black ground, dark brown rules, brown labels and cream
// names and text.
constexpr juce::uint32 barBackground = 0xff0e0a0c;
constexpr juce::uint32 rule = 0xff3c2d1c;
constexpr juce::uint32 label = 0xff8c642d;
constexpr juce::uint32 cream = 0xffecd6aa;

// The preset bar's name field.
constexpr juce::uint32 nameBoxFill = 0xff100b0d;
constexpr juce::uint32 nameBoxOutline = 0xff46341e;
} // namespace PanelPalette
