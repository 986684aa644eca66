#include "presets/bar/FaceplateHelpTexts.h"

std::vector<olvenmark::presets::PresetBar::Tip> faceplateTips()
{
    return {{"Command-click an EQ GAIN knob", "Makes the band dynamic (THRESH); again for regular EQ"},
            {"Option-drag a THRESH knob", "Sets that band's gain"},
            {"Right-click an EQ GAIN knob", "The band's dynamic EQ menu"},
            {"Click METER IN | OUT", "The right-hand meter shows the input or the output"},
            {"Click the output meter", "Switches it between VU and dBFS"},
            {"IN under a section", "Switches that section in or out"}};
}

std::vector<olvenmark::presets::PresetBar::HelpSection> faceplateHelpSections()
{
    return {
        {"Input",
         {{"LEVEL", "Gain into the strip, -12 to +12 dB. Push it to drive the compressor and tape harder."},
          {"LOW CUT",
           "A gentle 12 dB per octave high-pass, from 20 to 300 Hz (or off), to clear rumble and boom."},
          {"HIGH CUT",
           "A 12 dB per octave low-pass, from 20 down to 6 kHz (or off), to tame fizz and hiss."}}},
        {"EQ",
         {{"LOW, LOW MIDS, HIGH MIDS, HIGHS",
           "Each band picks from a few hand-chosen frequencies, as on a 1960s console: 30 to 100 Hz, 200 to "
           "600 Hz, 800 Hz to 5 kHz, 6 to 16 kHz."},
          {"SHAPE and Q", "LOW and HIGHS sweep from a shelf to a wide or narrow bell; the mids' Q runs from "
                          "broad and musical to narrow and surgical."},
          {"GAIN", "Boost or cut each band by up to 12 dB. The curves are broad and forgiving."},
          {"Dynamic EQ",
           "Command-click a GAIN knob and it becomes THRESH: the band is cut (about 3:1, up to 12 dB) only "
           "when its own level goes over the threshold, in dBFS. The blue ring shows the cut. Option-drag "
           "still sets the band's gain. Command-click again for regular EQ."}}},
        {"Compressor",
         {{"MU / FET", "MU is a smooth vari-mu tube compressor, gentle and gluey; FET is a fast, punchy "
                       "transistor compressor with a harder grip."},
          {"THRESHOLD",
           "Level where compression starts, 0 to -40 dB. The blue ring shows the gain reduction."},
          {"RATIO", "How hard it squeezes above the threshold, 1.5:1 to 20:1."},
          {"ATTACK and RELEASE", "How fast it grabs (0.1 to 100 ms) and lets go (50 ms to 1 s). Slower "
                                 "attack lets transients through."},
          {"MAKEUP", "Gain after the compressor, 0 to 12 dB, on top of a little automatic makeup."},
          {"MIX", "Blends the dry signal back in for parallel compression."}}},
        {"Transient",
         {{"PUNCH", "Turns the start of each hit up or down: more snap, or softer attacks."},
          {"SUSTAIN", "Turns what follows the hit up or down: more ring and room, or tighter and drier."},
          {"PRE / POST", "Before or after the compressor."}}},
        {"Tape",
         {{"TAPE TYPE", "Cassette, 7.5, 15 or 30 IPS: slower is warmer and darker with more wobble, faster "
                        "is cleaner and more open."},
          {"SATURATION", "How hard the tape is driven: from a little warmth to thick, compressed grit."},
          {"WOW / FLUTTER", "The slow and fast pitch wobble of a real transport."},
          {"BIAS", "Left under-biases the tape (driven harder, darker); right over-biases it (a little "
                   "softer on top). Centre is neutral."},
          {"TAPE MIX", "Blends the tape with the untaped signal."}}},
        {"Output",
         {{"WIDTH", "Stereo width, 0 (mono) to 150%; 100% is as recorded."},
          {"LIMIT", "A brickwall limiter after the output level: 0 is off, down to -12 dB."},
          {"LEVEL", "Final output, -12 to +12 dB."},
          {"POWER", "Bypasses the whole strip."}}}};
}
