#pragma once

#include "editor/faceplate/FaceplateLayout.h"
#include "editor/meters/MeterView.h"

#include <juce_gui_basics/juce_gui_basics.h>

// A moving-needle meter over a face printed in the panel picture. One class serves both meters:
// a face with a VU range is the output meter (VU or, after a click, peak dBFS with its own painted
// face; the strip's output or its input), any other face the gain-reduction meter (red needle for
// the compressor, blue for the limiter). Each meter polls the published readings on its
// own timer and repaints only when a needle moved or a mode changed, so silence leaves it idle.
class NeedleMeter : public juce::Component, public juce::SettableTooltipClient, private juce::Timer
{
public:
    static constexpr int frameIntervalMs = 16;
    static constexpr float dbfsRest = -46.0f;                   // where the peak needle rests, just past -40
    static constexpr juce::uint32 inputColourArgb = 0xff2f6fb8; // limiter needle; the output meter on IN

    NeedleMeter(MeterView view, const MeterFace& face);
    ~NeedleMeter() override;

    const MeterFace& getFace() const { return face; }
    bool isOutputMeter() const { return face.hasVuRange; }

    // The editor's power level: 0 dims the face and hazes the bezel (the strip is bypassed).
    void setPower(float newPower);
    float getPower() const { return power; }

    // One step of needle ballistics over dt seconds; the timer calls it with the time since the last.
    void update(double dtSeconds);

    float getNeedle() const { return needle; }
    float getSecondNeedle() const { return secondNeedle; }
    bool showsDbfs() const { return lastDbfsMode; }
    bool showsInput() const { return lastShowsInput; }

    // Needle angle in degrees (0 up, clockwise) for a value in the meter's current mode.
    float needleAngle(float value) const;

    // The colour the main needle is drawn in right now.
    juce::Colour mainNeedleColour() const;

    void mouseUp(const juce::MouseEvent&) override;
    bool hitTest(int x, int y) override;
    void paint(juce::Graphics&) override;

private:
    void timerCallback() override;
    bool sourceChanged();
    void restNeedles();
    juce::Rectangle<float> local(juce::Rectangle<float> faceplateRect) const;
    juce::Point<float> local(juce::Point<float> faceplatePoint) const;
    void paintDbfsFace(juce::Graphics&) const;
    void paintNeedle(juce::Graphics&, float value, juce::Colour colour) const;
    void repaintFace();
    void repaintNeedles();
    juce::Rectangle<float> needleArea(float value) const;
    juce::Font faceFont(float height, float kerning = 0.0f) const;

    const MeterView view;
    const MeterFace face;
    float power = 1.0f;
    float needle = 0.0f;
    float secondNeedle = 0.0f;
    float drawnNeedle = 0.0f, drawnSecondNeedle = 0.0f; // where the needles were last repainted
    bool lastDbfsMode = false;
    bool lastShowsInput = false;
    double lastTime = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(NeedleMeter)
};
