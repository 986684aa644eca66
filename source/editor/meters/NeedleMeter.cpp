/*
 * Runs one needle meter. A timer measures the elapsed time, update() reads the published levels
 * and moves the needles with their ballistics, and repaints cover either the whole glass or only
 * the areas the needles swept. The output meter keeps lastDbfsMode and lastShowsInput as the mode
 * and source it last drew, compares them each frame with the shared atomics, and repaints the face
 * when either differs. needleAngle() maps a value through the current mode's law. paint() draws,
 * in order, the bezel haze, the dBFS face, the legend, the needles, the hub and a dimming veil.
 */
#include "editor/meters/NeedleMeter.h"

#include "editor/faceplate/FaceplateLookAndFeel.h"
#include "editor/meters/NeedleLaw.h"
#include "presets/bar/PanelFont.h"

#include <cmath>
#include <utility>

namespace
{
constexpr float shadowMargin = 40.0f; // the bezel's haze reaches this far outside it
// VU time constant in seconds: follow() closes 1 - e^(-dt/tau) of the gap, so a 16 ms frame closes
// about 22%.
constexpr float vuTimeConstant = 0.065f;
// In dBFS mode the peak needle falls no faster than this, about 0.32 dB per 16 ms frame.
constexpr float peakFallDbPerSecond = 20.0f;
constexpr float maxReductionDb = 24.0f;
const juce::Colour inkColour{0xff2b261a};
const juce::Colour redInk{0xffb3261e};

float decibels(float linear, float floor)
{
    // Also catches a non-finite reading: NaN fails the comparison and reads as silence.
    if (!(linear > 0.0f) || !std::isfinite(linear))
        return floor;

    // The floor keeps a very small or zero level from reading as minus infinity.
    return juce::jmax(20.0f * std::log10(linear), floor);
}

float follow(float value, float target, float tau, double dt)
{
    // One-pole smoothing that does not depend on the frame rate: dt equal to tau closes about 63%
    // of the gap, and dt 0 leaves the value unchanged.
    return value + static_cast<float>(1.0 - std::exp(-dt / tau)) * (target - value);
}

float finiteOr(float value, float fallback)
{
    return std::isfinite(value) ? value : fallback;
}

juce::Point<float> polar(juce::Point<float> centre, float radius, float degrees)
{
    const auto a = juce::degreesToRadians(degrees);
    // 0 degrees points straight up and angles grow clockwise, because screen y grows downward and
    // the cosine term is subtracted.
    return {centre.x + radius * std::sin(a), centre.y - radius * std::cos(a)};
}
} // namespace

NeedleMeter::NeedleMeter(MeterView meterView, const MeterFace& meterFace) : view(meterView), face(meterFace)
{
    if (isOutputMeter())
    {
        setTooltip("Click to switch VU / dB");
        setMouseCursor(juce::MouseCursor::PointingHandCursor);
        // Starts from the stored mode and source, so the first frame reports no change, and the
        // needles rest at that mode's rest point.
        lastDbfsMode = view.outputMeterMode.load() == MeterScale::dbfs;
        lastShowsInput = view.outputMeterSource.load() == MeterSource::input;
        restNeedles();
    }
    else
    {
        // The gain-reduction meter lets clicks through to whatever lies beneath it.
        setInterceptsMouseClicks(false, false);
    }

    // The bounds reach past the bezel by the shadow margin so the haze has room; local() turns
    // faceplate coordinates into local ones by subtracting this position.
    setBounds(face.rect.expanded(shadowMargin).getSmallestIntegerContainer());
    lastTime = juce::Time::getMillisecondCounterHiRes();
    startTimer(frameIntervalMs);
}

NeedleMeter::~NeedleMeter()
{
    stopTimer();
}

void NeedleMeter::setPower(float newPower)
{
    // Power outside 0..1 is clamped, and the component repaints only when the value actually
    // changes.
    newPower = juce::jlimit(0.0f, 1.0f, newPower);

    // The haze lies outside the bezel, so a power change repaints the whole component.
    if (!juce::approximatelyEqual(std::exchange(power, newPower), newPower))
        repaint();
}

void NeedleMeter::timerCallback()
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    // A long pause (hidden window) counts as a quarter of a second at most.
    const auto dt = juce::jlimit(0.0, 0.25, (now - lastTime) / 1000.0);
    lastTime = now;
    update(dt);
}

bool NeedleMeter::sourceChanged()
{
    // On the gain-reduction meter this is always false, so it never reports a change there.
    const auto showsInput = isOutputMeter() && view.outputMeterSource.load() == MeterSource::input;
    // Reports each change once: the stored flag is updated in the same step, so the next frame
    // returns false.
    return std::exchange(lastShowsInput, showsInput) != showsInput;
}

void NeedleMeter::restNeedles()
{
    // Needles rest below the scale, at dbfsRest or 6 dB under vuMin. The drawn positions are set
    // to match, so the next sweep starts from the rest point.
    needle = secondNeedle = lastDbfsMode ? dbfsRest : face.vuMin - 6.0f;
    drawnNeedle = drawnSecondNeedle = needle;
}

void NeedleMeter::update(double dt)
{
    const auto& readings = view.readings;
    // Only the output meter follows the shared scale; a stored mode this meter has not yet drawn
    // repaints the face here.
    const auto dbfsMode = isOutputMeter() && view.outputMeterMode.load() == MeterScale::dbfs;

    if (std::exchange(lastDbfsMode, dbfsMode) != dbfsMode)
        repaintFace();

    if (dbfsMode)
    {
        const auto level = MeterReadings::load(
            view.outputMeterSource.load() == MeterSource::input ? readings.inputPeak : readings.outputPeak);
        // Peak in dBFS, clamped to dbfsRest..+6: a peak of 0.5 reads about -6.02.
        const auto l = juce::jlimit(dbfsRest, 6.0f, decibels(level, -100.0f));
        const auto previous = needle;
        // The needle rises at once but falls at a limited rate: at -10 with the peak at -30 and dt
        // 0.016, it falls to -10.32.
        needle = l > needle ? l : juce::jmax(needle - peakFallDbPerSecond * static_cast<float>(dt), l);
        // The output meter draws only the main needle, so the second one is simply kept equal to
        // it.
        secondNeedle = needle;

        // A source change repaints the whole glass so the legend and needle colour update;
        // otherwise a move larger than 0.01 dB repaints only the needle.
        if (sourceChanged())
            repaintFace();
        else if (std::abs(needle - previous) > 0.01f)
            repaintNeedles();

        return;
    }

    const auto previousNeedle = needle, previousSecond = secondNeedle;

    if (isOutputMeter())
    {
        const auto level = MeterReadings::load(
            view.outputMeterSource.load() == MeterSource::input ? readings.inputRms : readings.outputRms);
        // RMS in dBFS minus the face's reference gives VU; the target runs from the rest point
        // (vuMin - 6) to 3 dB past vuMax.
        const auto vu = decibels(level, -100.0f) - face.referenceDbfs;
        const auto target = juce::jlimit(face.vuMin - 6.0f, face.vuMax + 3.0f, vu);
        needle = follow(needle, target, vuTimeConstant, dt);
        secondNeedle = follow(secondNeedle, target, vuTimeConstant, dt);
    }
    else
    {
        const auto compressor = juce::jlimit(
            0.0f, maxReductionDb, finiteOr(MeterReadings::load(readings.compressorGainReductionDb), 0.0f));
        const auto limiter = juce::jlimit(
            0.0f, maxReductionDb, finiteOr(MeterReadings::load(readings.limiterGainReductionDb), 0.0f));
        // Rising is faster than falling: 0.05 s up and 0.35 s down for the compressor, 0.02 s and
        // 0.25 s for the limiter.
        needle = follow(needle, compressor, compressor > needle ? 0.05f : 0.35f, dt);
        secondNeedle = follow(secondNeedle, limiter, limiter > secondNeedle ? 0.02f : 0.25f, dt);
    }

    const auto moved =
        std::abs(needle - previousNeedle) > 0.005f || std::abs(secondNeedle - previousSecond) > 0.005f;

    // Checked every frame in this mode too, because the call is also what updates lastShowsInput.
    if (sourceChanged())
        repaintFace();
    else if (moved)
        repaintNeedles();
}

float NeedleMeter::needleAngle(float x) const
{
    const auto s0 = face.sweepStart, s1 = face.sweepEnd;

    if (isOutputMeter() && lastDbfsMode)
    {
        // 0 dB lands at the sweep end and -40 at its start, with the 0.7 power spreading the top.
        // -10 gives 0.25^0.7 ≈ 0.379, about 62% of the sweep. The -46 rest clamps to 1.05 and
        // stops just before the start.
        const auto a = std::pow(juce::jlimit(0.0f, 1.05f, x / -40.0f), 0.7f);
        return s0 + (s1 - s0) * juce::jlimit(-0.02f, 1.02f, 1.0f - a);
    }

    if (isOutputMeter())
    {
        const auto b = needle_law::vuFraction(x, face.vuMin, face.vuMax);
        // The VU needle may pass the scale by 4% at the top and by 2% at the bottom, and no
        // further.
        return s0 + (s1 - s0) * juce::jlimit(-0.02f, 1.04f, b);
    }

    const auto& t = face.tickValues;
    const auto n = static_cast<int>(t.size());

    if (n < 2)
        return s0;

    const auto c = needle_law::tickPosition(x, t);
    // The position counted in marks, divided by the number of gaps, gives the sweep fraction.
    return s0 + (s1 - s0) * c / static_cast<float>(n - 1);
}

juce::Colour NeedleMeter::mainNeedleColour() const
{
    // Uses the last drawn source, not the atomic, so the needle colour matches the legend already
    // on screen.
    return lastShowsInput ? juce::Colour(inputColourArgb) : face.needleColour;
}

void NeedleMeter::mouseUp(const juce::MouseEvent& e)
{
    // A drag ends without a toggle; only a plain click switches between VU and dBFS.
    if (!isOutputMeter() || e.mouseWasDraggedSinceMouseDown())
        return;

    const auto wasDbfs = view.outputMeterMode.load() == MeterScale::dbfs;
    view.outputMeterMode.exchange(wasDbfs ? MeterScale::vu : MeterScale::dbfs);
    // Setting the local flag together with the shared mode means update() sees no change, so the
    // face is repainted here, with the needles rested for the new law.
    lastDbfsMode = !wasDbfs;
    restNeedles();
    repaintFace();
}

bool NeedleMeter::hitTest(int x, int y)
{
    // Only the output meter's glass takes clicks; the haze margin and the gain-reduction meter do
    // not.
    return isOutputMeter() && local(face.face).contains(static_cast<float>(x), static_cast<float>(y));
}

juce::Rectangle<float> NeedleMeter::local(juce::Rectangle<float> r) const
{
    return r - getPosition().toFloat();
}

juce::Point<float> NeedleMeter::local(juce::Point<float> p) const
{
    return p - getPosition().toFloat();
}

void NeedleMeter::repaintFace()
{
    // Needles, legends and the dBFS face all lie inside the glass.
    repaint(local(face.face).getSmallestIntegerContainer().expanded(1));
    // The whole glass is being repainted, so the drawn positions catch up with the current ones.
    drawnNeedle = needle;
    drawnSecondNeedle = secondNeedle;
}

juce::Rectangle<float> NeedleMeter::needleArea(float value) const
{
    const auto pivot = local(face.pivot);
    const auto tip = polar(pivot, face.needleLength, needleAngle(value));
    // The box from pivot to tip, grown by the wider of needle and hub plus 2 px, covers the stroke
    // and the hub.
    return juce::Rectangle<float>(pivot, tip).expanded(juce::jmax(face.needleWidth, face.hubRadius) + 2.0f);
}

void NeedleMeter::repaintNeedles()
{
    // Only where a needle was drawn last and where it is now: a moving needle leaves the rest of
    // the face (and the panel picture under it) alone.
    const auto glass = local(face.face).getSmallestIntegerContainer().expanded(1);
    const auto sweep = [&](float drawn, float now)
    {
        if (!juce::approximatelyEqual(drawn, now))
            repaint(needleArea(drawn)
                        .getUnion(needleArea(now))
                        .getSmallestIntegerContainer()
                        .getIntersection(glass));
    };

    sweep(drawnNeedle, needle);

    // The output meter draws one needle, so only the gain-reduction meter sweeps its second one.
    if (!isOutputMeter())
        sweep(drawnSecondNeedle, secondNeedle);

    drawnNeedle = needle;
    drawnSecondNeedle = secondNeedle;
}

juce::Font NeedleMeter::faceFont(float height, float kerning) const
{
    auto* lf = dynamic_cast<FaceplateLookAndFeel*>(&getLookAndFeel());
    // With any other look-and-feel an empty typeface pointer is passed.
    return panelFont(lf != nullptr ? lf->getFaceplateTypeface() : juce::Typeface::Ptr(), height, kerning);
}

void NeedleMeter::paint(juce::Graphics& g)
{
    const auto dim = 1.0f - power;
    const auto bezel = local(face.rect);
    const auto glass = local(face.face);

    if (dim > 0.0f)
    {
        const juce::Graphics::ScopedSaveState saved(g);
        // Excluding the bezel keeps the haze outside the face.
        g.excludeClipRegion(bezel.getSmallestIntegerContainer());
        juce::Path bezelShape;
        bezelShape.addRoundedRectangle(bezel, 10.0f);
        juce::DropShadow(juce::Colour(0x002c3a45).withAlpha(0.55f * dim), 30, {}).drawForPath(g, bezelShape);
    }

    juce::Path glassShape;
    glassShape.addRoundedRectangle(glass, face.cornerRadius);
    // Everything drawn after this is clipped to the rounded glass.
    g.reduceClipRegion(glassShape);

    if (isOutputMeter() && lastDbfsMode)
        paintDbfsFace(g);

    // Face art is laid out on a face 284 units wide, and k scales it to the real width.
    const auto k = face.face.getWidth() / 284.0f;

    if (isOutputMeter())
    {
        g.setColour(lastShowsInput ? juce::Colour(inputColourArgb) : face.needleColour);
        g.setFont(faceFont(10.0f * k));
        g.drawText(
            lastShowsInput ? "IN" : "OUT",
            juce::Rectangle<float>(glass.getX() + 12.0f * k, glass.getY() + 108.0f * k, 52.0f * k, 13.0f * k),
            juce::Justification::centredLeft, false);
    }
    else
    {
        // The limiter needle is drawn first so the compressor needle lies on top of it.
        paintNeedle(g, secondNeedle, juce::Colour(inputColourArgb));
    }

    paintNeedle(g, needle, mainNeedleColour());

    g.setColour(face.hubColour);
    g.fillEllipse(
        juce::Rectangle<float>(2.0f * face.hubRadius, 2.0f * face.hubRadius).withCentre(local(face.pivot)));

    if (dim > 0.0f)
    {
        // The veil over the glass grows darker as power falls.
        g.setColour(juce::Colour(0x000d1013).withAlpha(0.68f * dim));
        g.fillRect(glass);
    }
}

void NeedleMeter::paintNeedle(juce::Graphics& g, float value, juce::Colour colour) const
{
    const auto pivot = local(face.pivot);
    g.setColour(colour);
    g.drawLine(juce::Line<float>(pivot, polar(pivot, face.needleLength, needleAngle(value))),
               face.needleWidth);
}

void NeedleMeter::paintDbfsFace(juce::Graphics& g) const
{
    const auto glass = local(face.face);
    const auto w = glass.getWidth(), h = glass.getHeight();
    const auto k = w / 284.0f;
    const auto r = 98.0f * k;
    const auto pivot = local(face.pivot);

    const juce::Point<float> glow(glass.getX() + 0.5f * w, glass.getY() + 0.88f * h);
    juce::ColourGradient background(juce::Colour(0xfffff6cf), glow, juce::Colour(0xff9c7a38),
                                    glow.translated(0.55f * w, 0.0f), true);
    background.addColour(0.38, juce::Colour(0xfff6df9c));
    background.addColour(0.72, juce::Colour(0xffdcbb6c));
    g.setGradientFill(background);
    g.fillRect(glass);

    const auto arc = [&](float radius, float from, float to, float width, juce::Colour colour)
    {
        juce::Path p;
        p.addCentredArc(pivot.x, pivot.y, radius, radius, 0.0f, juce::degreesToRadians(needleAngle(from)),
                        juce::degreesToRadians(needleAngle(to)), true);
        g.setColour(colour);
        g.strokePath(p, juce::PathStrokeType(width));
    };

    // A dark arc from -40 to -6, a red arc from -6 to 0, and a thicker red band just inside it
    // from -3 to 0.
    arc(r, -40.0f, -6.0f, 1.5f * k, inkColour);
    arc(r, -6.0f, 0.0f, 1.5f * k, redInk);
    arc(r - 3.0f * k, -3.0f, 0.0f, 5.0f * k, redInk);

    const auto tick = [&](float value, float inner, float thickness)
    {
        const auto angle = needleAngle(value);
        // Marks above -6.5 are red, so -6 is the first red mark.
        g.setColour(value > -6.5f ? redInk : inkColour);
        g.drawLine(juce::Line<float>(polar(pivot, inner, angle), polar(pivot, r, angle)), thickness);
    };

    g.setFont(faceFont(13.0f * k));

    // Labelled major marks; the next loop adds shorter minor marks with no labels.
    for (const auto value : {-40.0f, -30.0f, -20.0f, -12.0f, -6.0f, -3.0f, 0.0f})
    {
        tick(value, r - 12.0f * k, 1.6f * k);
        const auto at = polar(pivot, r - 26.0f * k, needleAngle(value));
        g.drawText(juce::String(juce::roundToInt(value)),
                   juce::Rectangle<float>(40.0f * k, 16.0f * k).withCentre(at), juce::Justification::centred,
                   false);
    }

    for (const auto value : {-35.0f, -25.0f, -16.0f, -9.0f, -1.5f})
        tick(value, r - 7.0f * k, 1.4f * k);

    g.setColour(inkColour);
    g.setFont(faceFont(9.0f * k, 0.28f));
    g.drawText("OUTPUT",
               juce::Rectangle<float>(120.0f * k, 12.0f * k)
                   .withCentre({glass.getX() + 142.0f * k, glass.getY() + 95.0f * k}),
               juce::Justification::centred, false);
    g.setFont(faceFont(10.0f * k));
    g.drawText(
        "dBFS",
        juce::Rectangle<float>(glass.getX() + 220.0f * k, glass.getY() + 108.0f * k, 52.0f * k, 13.0f * k),
        juce::Justification::centredRight, false);

    // The glass: a warm then a dark inner shadow along every edge, a diagonal glare and a top sheen.
    const auto innerShadow = [&](juce::Colour colour, float depth)
    {
        const auto edge = [&](juce::Rectangle<float> band, juce::Point<float> from, juce::Point<float> to)
        {
            g.setGradientFill(juce::ColourGradient(colour, from, colour.withAlpha(0.0f), to, false));
            g.fillRect(band);
        };
        edge(glass.withHeight(depth), glass.getTopLeft(), glass.getTopLeft().translated(0.0f, depth));
        edge(glass.withTrimmedTop(h - depth), glass.getBottomLeft(),
             glass.getBottomLeft().translated(0.0f, -depth));
        edge(glass.withWidth(depth), glass.getTopLeft(), glass.getTopLeft().translated(depth, 0.0f));
        edge(glass.withTrimmedLeft(w - depth), glass.getTopRight(),
             glass.getTopRight().translated(-depth, 0.0f));
    };
    // Two passes on every edge: a wide warm fade, then a narrow dark one.
    innerShadow(juce::Colour(0x59785a0a), 18.0f * k);
    innerShadow(juce::Colour(0x80000000), 8.0f * k);

    const auto theta = juce::degreesToRadians(112.0f);
    const juce::Point<float> direction(std::cos(theta), std::sin(theta));
    const juce::Point<float> normal(std::sin(theta), -std::cos(theta));
    // t is the glass's extent across the glare; the glare edge passes 0.215 t from the centre, and
    // far makes the shape larger than any glass so the clip trims it.
    const auto t = std::abs(h * std::cos(theta)) + std::abs(w * std::sin(theta));
    const auto through = glass.getCentre() - normal * (0.215f * t);
    const auto far = 4.0f * (w + h);
    juce::Path glare;
    glare.startNewSubPath(through + direction * far);
    glare.lineTo(through - direction * far);
    glare.lineTo(through - direction * far - normal * far);
    glare.lineTo(through + direction * far - normal * far);
    glare.closeSubPath();
    g.setColour(juce::Colour(0x33ffffff));
    g.fillPath(glare);

    const auto sheen = glass.withHeight(0.3f * h);
    g.setGradientFill(juce::ColourGradient::vertical(juce::Colour(0x1fffffff), sheen.getY(),
                                                     juce::Colour(0x00ffffff), sheen.getBottom()));
    g.fillRect(sheen);
}
