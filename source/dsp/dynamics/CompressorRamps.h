#pragma once

// A value over one chunk as the two ends of a straight line: after the chunk's first sample it has
// moved one step from `start`, on its last it reaches `end`.
struct RampEnds
{
    double start = 0.0, end = 0.0;
};

// The compressor's controls over one chunk of oversampled audio, as a character takes them.
//
// The ramps belong to the Compressor, not to the characters: they advance in host samples while the
// characters run oversampled, and while the choice of character crossfades both must see the very
// same values. So the compressor works out each chunk's ends once and sets them on the character
// before its process(), and a character keeps no control ramps of its own.
struct CompressorRamps
{
    RampEnds threshold;        // dB
    RampEnds makeup{1.0, 1.0}; // linear: the makeup control and the automatic makeup together
    RampEnds mix;              // 0 .. 1, the mix control already faded by the on switch
    RampEnds ratio{4.0, 4.0};  // the ratio control, 1.5 .. 20; each character maps it its own way
};
