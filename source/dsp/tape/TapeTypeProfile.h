#pragma once

// The fourteen values that make one tape type: emphasis, operating level, head response, speed and
// hysteresis reversibility. Rows: Cassette, 7.5 IPS, 15 IPS, 30 IPS. A tape type position between
// two rows blends them, geometrically for times, frequencies and the speed, linearly for the rest.
struct TapeTypeProfile
{
    double emphasisTime;     // s, pre- and de-emphasis time constant
    double levelReferenceDb; // operating level
    double bumpFrequency;    // Hz, head bump centre
    double bumpGainDb;
    double bumpQ;
    double lowCutFrequency; // Hz
    double dipFrequency;    // Hz, dip above the bump
    double dipGainDb;
    double highCutFrequency;  // Hz, high-frequency loss
    double speedFactor;       // wow and flutter rates
    double wowScale;          // wow and flutter depth
    double reversibility;     // hysteresis c
    double airShelfFrequency; // Hz
    double airShelfGainDb;

    static constexpr int numTypes = 4;

    // The profile at a tape type position 0 .. 3 (clamped).
    static TapeTypeProfile at(double typePosition);

    static const TapeTypeProfile& row(int index);
};
