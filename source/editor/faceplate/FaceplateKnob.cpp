// One file for the knob: its drawing (cap, pointer, ring), its gestures (drag, fine drag, wheel,
// double-click and Command-click reset, typed entry) and its accessible value all work on the same
// angle and value mapping, and splitting them would spread one control's behaviour over several
// files that each need the others' private state.

#include "editor/faceplate/FaceplateKnob.h"

#include <cmath>
#include <utility>

namespace
{
// Distance in faceplate units from a label's rectangle, zero inside it.
constexpr float labelReach = 8.0f;        // a press this close to a printed value still picks it
constexpr float labelBoundsMargin = 9.0f; // the knob's bounds reach this far round every label
constexpr double alternateSnapAbove = 0.97;
const juce::Colour focusRingColour{0xffffc65a};

// Where a drag on the alternate parameter lands: the top of its scale is "off" and hard to hit
// exactly by hand, so the last 3 % snap to it.
float snappedAlternate(double proportion)
{
    return proportion > alternateSnapAbove ? 1.0f : static_cast<float>(proportion);
}

// Converts a faceplate-space rectangle to the asset image's pixel grid, rounding outward so partly
// covered edge pixels are kept, then clips to the image; x from 10.3 to 20.6 at asset scale 2
// gives pixels 20 to 42.
juce::Rectangle<int> imagePixelsOf(juce::Rectangle<float> faceplateRect, float assetScale,
                                   const juce::Image& image)
{
    const auto x0 = static_cast<int>(std::floor(faceplateRect.getX() * assetScale));
    const auto y0 = static_cast<int>(std::floor(faceplateRect.getY() * assetScale));
    const auto x1 = static_cast<int>(std::ceil(faceplateRect.getRight() * assetScale));
    const auto y1 = static_cast<int>(std::ceil(faceplateRect.getBottom() * assetScale));
    return juce::Rectangle<int>::leftTopRightBottom(x0, y0, x1, y1).getIntersection(image.getBounds());
}

juce::MouseEvent withoutAlt(const juce::MouseEvent& e)
{
    // Rebuilds the event field by field with only the Alt flag cleared; click count and the
    // dragged flag pass through unchanged.
    return {e.source,
            e.position,
            e.mods.withoutFlags(juce::ModifierKeys::altModifier),
            e.pressure,
            e.orientation,
            e.rotation,
            e.tiltX,
            e.tiltY,
            e.eventComponent,
            e.originalComponent,
            e.eventTime,
            e.mouseDownPosition,
            e.mouseDownTime,
            e.getNumberOfClicks(),
            e.mouseWasDraggedSinceMouseDown()};
}

// A black disc that is alpha strong up to radius a, 0.35 alpha at a + 0.45 (b - a) and gone at b.
void fillSoftDisc(juce::Graphics& g, juce::Point<float> c, float a, float b, float alpha)
{
    // A non-positive outer radius would make a degenerate gradient, so nothing is drawn.
    if (b <= 0.0f)
        return;

    juce::ColourGradient gradient(juce::Colours::black.withAlpha(alpha), c, juce::Colours::transparentBlack,
                                  c.translated(b, 0.0f), true);
    // Stops are fractions of the outer radius b: for a = 29.6 and b = 59.2 full alpha runs to 0.5,
    // the 0.35 stop sits at 42.92 / 59.2, about 0.725, and it is clear at 1.
    gradient.addColour(a / b, juce::Colours::black.withAlpha(alpha));
    gradient.addColour((a + 0.45f * (b - a)) / b, juce::Colours::black.withAlpha(0.35f * alpha));
    g.setGradientFill(gradient);
    g.fillEllipse(juce::Rectangle<float>(2.0f * b, 2.0f * b).withCentre(c));
}
} // namespace

// The component's bounds cover a square of three hit radii round the cap plus every label and face
// patch, so presses on printed values reach this knob. Layout positions are in faceplate
// coordinates; origin is the bounds' top-left and localCentre is the cap centre in the component's
// own coordinates.
FaceplateKnob::FaceplateKnob(const KnobLayout& layout, juce::RangedAudioParameter& parameterToControl,
                             juce::Image cap, juce::Image light, juce::Image litPanel, float scaleOfAssets)
    : juce::Slider(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox),
      paramId(layout.param), colour(layout.colour), centre(layout.centre), scale(layout.scale),
      hitRadius(layout.hitRadius), reversed(layout.reversed), labels(layout.labels), faces(layout.faces),
      parameter(parameterToControl), capImage(std::move(cap)), lightImage(std::move(light)),
      assetScale(scaleOfAssets)
{
    // Slot 0 of the lit images belongs to the plain face; setFaceImages fills slots 1 to 4.
    litImages[0] = std::move(litPanel);
    setName(paramId);
    setTitle(parameter.getName(64));
    setMouseDragSensitivity(static_cast<int>(pixelsPerSweep));
    setWantsKeyboardFocus(true);

    auto area = juce::Rectangle<float>(3.0f * hitRadius, 3.0f * hitRadius).withCentre(centre);
    const auto addGrown = [&area](const std::vector<juce::Rectangle<float>>& rects, float by)
    {
        for (const auto& r : rects)
            if (const auto grown = r.expanded(by); grown.getWidth() > 0.0f && grown.getHeight() > 0.0f)
                area = area.getUnion(grown);
    };

    addGrown(labels, labelBoundsMargin);

    for (const auto& face : faces)
        if (face)
        {
            addGrown(face->labels, labelBoundsMargin);
            addGrown(face->patches, 1.0f);
        }

    // The bounds are rounded out to whole pixels, and origin and localCentre are taken from those
    // rounded bounds so drawing and hit tests line up.
    const auto bounds = area.getSmallestIntegerContainer();
    origin = bounds.getPosition().toFloat();
    localCentre = centre - origin;
    setBounds(bounds);
}

void FaceplateKnob::setFaceImages(int face, juce::Image patchImage, juce::Image litImage)
{
    // Faces are numbered 1 to 4; any other number is ignored. Patch images are indexed face - 1
    // and lit images by face itself, since lit slot 0 is the plain face.
    if (face < 1 || face > 4)
        return;

    patchImages[static_cast<size_t>(face - 1)] = std::move(patchImage);
    litImages[static_cast<size_t>(face)] = std::move(litImage);
    repaint();
}

void FaceplateKnob::setAlternateEngaged(bool engaged)
{
    // std::exchange hands back the old value, so a repaint happens only on a real change.
    if (std::exchange(alternateEngaged, engaged) != engaged)
        repaint();
}

void FaceplateKnob::setDisplayFace(int face)
{
    // Clamped to -1..4; the lit value is drawn only when this is -1 (see paintLitValue).
    face = juce::jlimit(-1, 4, face);

    if (std::exchange(displayFace, face) != face)
        repaint();
}

const KnobFace* FaceplateKnob::shownKnobFace() const
{
    const auto face = shownFace();
    // Null for a face below 1 or a face slot the layout left empty; the label and direction
    // lookups then fall back to the knob's own.
    return face >= 1 && faces[static_cast<size_t>(face - 1)] ? &*faces[static_cast<size_t>(face - 1)]
                                                             : nullptr;
}

const std::vector<juce::Rectangle<float>>& FaceplateKnob::currentLabels() const
{
    if (const auto* face = shownKnobFace())
        return face->labels;

    return labels;
}

bool FaceplateKnob::currentReversed() const
{
    if (const auto* face = shownKnobFace())
        return face->reversed;

    return reversed;
}

double FaceplateKnob::scaleProportion() const
{
    const auto flip = currentReversed();

    // A range with no span has no position; it reads as the off end, 0, or 1 on a reversed scale.
    if (getMaximum() <= getMinimum())
        return flip ? 1.0 : 0.0;

    const auto p = getNormalisableRange().convertTo0to1(getValue());
    return flip ? 1.0 - p : p;
}

double FaceplateKnob::labelValueOf(const juce::Rectangle<float>& label) const
{
    const auto d = label.getCentre() - centre;
    const auto degrees =
        juce::radiansToDegrees(std::atan2(static_cast<double>(d.x), static_cast<double>(-d.y)));
    // The angle runs clockwise from straight up (atan2 of x over -y) and the -135..+135 degree
    // sweep maps to 0..1: a label straight up gives 0.5, one straight right gives 225 / 270, about
    // 0.83, and any beyond the sweep clamp to the ends.
    return juce::jlimit(0.0, 1.0, (degrees + 135.0) / 270.0);
}

double FaceplateKnob::labelValue(int index) const
{
    const auto& current = currentLabels();
    // An index outside the current labels yields 0.
    return juce::isPositiveAndBelow(index, static_cast<int>(current.size()))
               ? labelValueOf(current[static_cast<size_t>(index)])
               : 0.0;
}

std::optional<int> FaceplateKnob::labelAt(juce::Point<float> localPoint) const
{
    // Labels are stored in faceplate coordinates, so the local point is moved there first.
    const auto point = localPoint + origin;
    const auto& current = currentLabels();
    std::optional<int> best;
    float bestScore = 0.0f;

    for (size_t i = 0; i < current.size(); ++i)
    {
        const auto& r = current[i];
        // The constrained point is the nearest point of the rectangle, so d is 0 anywhere inside
        // it.
        const auto d = point.getDistanceFrom(r.getConstrainedPoint(point));

        if (d > labelReach)
            continue;

        // One percent of the distance to the label's centre breaks ties, so among labels the point
        // is inside, the one whose centre is nearest wins.
        const auto score = d + 0.01f * point.getDistanceFrom(r.getCentre());

        if (!best || score < bestScore)
        {
            best = static_cast<int>(i);
            bestScore = score;
        }
    }

    return best;
}

double FaceplateKnob::capAngleDegrees() const
{
    // The cap shows the alternate parameter's value only while the alternate is engaged, an
    // alternate parameter exists and display face 1 is up; otherwise it shows its own scale
    // position. Proportion 0 gives -135 degrees, 0.5 gives 0, 1 gives +135.
    const auto q = alternateEngaged && alternateParameter != nullptr && displayFace == 1
                       ? static_cast<double>(alternateParameter->getValue())
                       : scaleProportion();
    return 270.0 * q - 135.0;
}

void FaceplateKnob::setAlternateValue(float normalised)
{
    // A single set wrapped in its own gesture, so the host records one change.
    alternateParameter->beginChangeGesture();
    alternateParameter->setValueNotifyingHost(normalised);
    alternateParameter->endChangeGesture();
}

//==============================================================================
void FaceplateKnob::mouseMove(const juce::MouseEvent& e)
{
    // The pointing hand marks spots where a press would pick a printed value.
    setMouseCursor(labelAt(e.position) ? juce::MouseCursor::PointingHandCursor
                                       : juce::MouseCursor::NormalCursor);
    juce::Slider::mouseMove(e);
}

void FaceplateKnob::mouseDown(const juce::MouseEvent& e)
{
    // Both flags are per press: mouseDrag and mouseUp read them to know whether this press is
    // already dealt with.
    clickHandled = false;
    ownDragGesture = false;

    // Right-clicks and Command-clicks go entirely to their callbacks and mark the press handled,
    // so its drag and release change nothing.
    if (e.mods.isRightButtonDown() && onRightClick)
    {
        clickHandled = true;
        onRightClick(e);
        return;
    }

    if (e.mods.isCommandDown() && !e.mods.isRightButtonDown() && onCommandClick && isEnabled())
    {
        clickHandled = true;
        onCommandClick(e);
        return;
    }

    const auto label = labelAt(e.position);
    // A single printed value is not a choice, so labels pick values only when there are at least
    // two.
    const auto labelsClickable = currentLabels().size() >= 2;

    if (altTargetsAlternate(e.mods) && isEnabled())
    {
        // With the alternate engaged a press on a label sets the alternate to that label's value;
        // otherwise the press opens a drag on the alternate parameter whose gesture stays open
        // until mouseUp, which ends it on the same stored target.
        if (alternateEngaged && label && labelsClickable)
        {
            clickHandled = true;
            setAlternateValue(static_cast<float>(labelValue(*label)));
            return;
        }

        draggingAlternate = true;
        alternateTarget = alternateParameter;
        dragPosition = alternateTarget->getValue();
        lastDragPoint = e.position;
        alternateTarget->beginChangeGesture();

        if (onAlternateGesture)
            onAlternateGesture(true);

        return;
    }

    if (label && isEnabled() && !e.mods.isRightButtonDown() && labelsClickable)
    {
        clickHandled = true;
        const auto v = labelValue(*label);
        parameter.beginChangeGesture();
        // Label positions are sweep positions, so on a reversed scale they are flipped first: a
        // label at 0.25 sets proportion 0.75.
        setValue(proportionOfLengthToValue(currentReversed() ? 1.0 - v : v), juce::sendNotificationSync);
        parameter.endChangeGesture();
        return;
    }

    // Stored before the slider's press so the first drag delta is measured from the press point.
    lastDragPoint = e.position;

    if (alternateParameter != nullptr && e.mods.isAltDown())
    {
        // Alt here only swaps the target back to the knob's own parameter; it must not also be
        // taken as the slider's Alt-click reset (Alt-double-click resets).
        juce::Slider::mouseDown(withoutAlt(e));
    }
    else
    {
        juce::Slider::mouseDown(e);
    }

    // Taken after the slider's own press, which resets the value on an Alt-click: a drag that
    // follows then continues from the reset value instead of jumping back to the old one.
    dragPosition = getMaximum() > getMinimum() ? valueToProportionOfLength(getValue()) : 0.0;
}

void FaceplateKnob::mouseDrag(const juce::MouseEvent& e)
{
    // Right and up both count as increase: 10 pixels right and 5 up give a delta of 15.
    auto delta = static_cast<double>((e.position.x - lastDragPoint.x) + (lastDragPoint.y - e.position.y));
    lastDragPoint = e.position;
    // Shift divides the speed by 5 for fine adjustment.
    const auto fine = e.mods.isShiftDown() ? 5.0 : 1.0;

    if (draggingAlternate)
    {
        // The unsnapped position accumulates in dragPosition and only the value sent is snapped,
        // so dragging back out of the snap zone resumes smoothly.
        dragPosition = juce::jlimit(0.0, 1.0, dragPosition + delta / (alternatePixelsPerSweep * fine));
        alternateTarget->setValueNotifyingHost(snappedAlternate(dragPosition));
        return;
    }

    if (clickHandled || !isEnabled() || e.mods.isRightButtonDown())
        return;

    // When the knob has an alternate parameter, its own value moves only while the Alt key's state
    // matches alternateEngaged; otherwise the drag is dropped.
    if (alternateParameter != nullptr && e.mods.isAltDown() != alternateEngaged)
        return;

    // A reversed scale runs the other way, so the same hand movement still follows the printed
    // scale.
    if (currentReversed())
        delta = -delta;

    dragPosition = juce::jlimit(0.0, 1.0, dragPosition + delta / (pixelsPerSweep * fine));
    const auto newValue = proportionOfLengthToValue(dragPosition);

    // A gesture is opened here only when none is already open from the slider and the value is
    // really about to change, so a press without movement sends no empty gesture; mouseUp closes
    // it.
    if (!sliderDragOpen && !ownDragGesture && !juce::approximatelyEqual(newValue, getValue()))
    {
        parameter.beginChangeGesture();
        ownDragGesture = true;
    }

    setValue(newValue, juce::sendNotificationSync);
}

void FaceplateKnob::mouseUp(const juce::MouseEvent& e)
{
    if (draggingAlternate)
    {
        // The alternate drag's gesture is closed whatever clickHandled says, pairing the begin in
        // mouseDown.
        draggingAlternate = false;
        alternateTarget->endChangeGesture();

        if (onAlternateGesture)
            onAlternateGesture(false);
    }
    else if (!clickHandled)
    {
        // Presses handled in mouseDown skip the slider's own release.
        juce::Slider::mouseUp(e);
    }

    // std::exchange clears the flag while reading it, so the gesture opened in mouseDrag ends
    // exactly once.
    if (std::exchange(ownDragGesture, false))
        parameter.endChangeGesture();

    clickHandled = false;
}

void FaceplateKnob::mouseDoubleClick(const juce::MouseEvent& e)
{
    // When Alt targets the alternate, a double-click resets the alternate to its default value
    // instead of the knob.
    if (altTargetsAlternate(e.mods))
    {
        setAlternateValue(alternateParameter->getDefaultValue());
        return;
    }

    if (isEnabled())
        juce::Slider::mouseDoubleClick(e);
}

void FaceplateKnob::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (!isEnabled())
        return;

    // The dominant wheel axis wins; horizontal deltas are negated so the two axes turn the knob
    // the same way.
    auto delta =
        static_cast<double>(std::abs(wheel.deltaX) > std::abs(wheel.deltaY) ? -wheel.deltaX : wheel.deltaY);

    if (wheel.isReversed)
        delta = -delta;

    // The running positions accumulate steps finer than the parameter's interval, and pick up the
    // value again whenever something else has moved it.
    const auto follow = [](double& position, double actual)
    {
        // A negative running position counts as unset, and a gap over 0.02 means the value moved
        // elsewhere; either way it restarts from the actual value.
        if (position < 0.0 || std::abs(position - actual) > 0.02)
            position = actual;
    };

    if (altTargetsAlternate(e.mods))
    {
        follow(alternateWheelPosition, alternateParameter->getValue());
        // The alternate turns at 0.6 / 1.6, or 0.375 per unit of wheel delta against 0.6 for the
        // knob: a delta of 0.1 moves it 0.0375 against 0.06.
        alternateWheelPosition = juce::jlimit(0.0, 1.0, alternateWheelPosition + delta * 0.6 / 1.6);
        setAlternateValue(snappedAlternate(alternateWheelPosition));
        return;
    }

    follow(wheelPosition, scaleProportion());
    wheelPosition = juce::jlimit(0.0, 1.0, wheelPosition + delta * 0.6);
    parameter.beginChangeGesture();
    // The running wheel position is in printed-scale terms, so a reversed scale flips it back
    // before conversion.
    setValue(proportionOfLengthToValue(currentReversed() ? 1.0 - wheelPosition : wheelPosition),
             juce::sendNotificationSync);
    parameter.endChangeGesture();
}

bool FaceplateKnob::hitTest(int x, int y)
{
    const juce::Point<float> p{static_cast<float>(x), static_cast<float>(y)};
    // Only a disc of 1.45 hit radii round the cap and the spots near labels take the mouse; the
    // rest of the rectangular bounds lets clicks through to what lies below.
    return p.getDistanceFrom(localCentre) <= 1.45f * hitRadius || labelAt(p).has_value();
}

bool FaceplateKnob::keyPressed(const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();
    const auto up = code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey;
    const auto down = code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey;

    if (!up && !down)
        return false;

    const auto steps = parameter.getNumSteps();
    // A parameter of 2 to 63 steps moves one legal step per press (5 steps give 0.25); any other
    // moves 2 % of its range, or 0.4 % with Shift.
    const auto step = steps >= 2 && steps <= 63 ? 1.0f / static_cast<float>(steps - 1)
                                                : (key.getModifiers().isShiftDown() ? 0.004f : 0.02f);

    const auto current = parameter.getValue();
    const auto currentValue = parameter.convertFrom0to1(current);
    const auto signedStep = up ? step : -step;
    auto target = juce::jlimit(0.0f, 1.0f, current + signedStep);

    // A fine step smaller than half a legal step of the parameter would round back to where it
    // was and leave the knob stuck; such a press goes on to the next legal value.
    for (int i = 0; i < 1000 && target > 0.0f && target < 1.0f &&
                    juce::approximatelyEqual(parameter.convertFrom0to1(target), currentValue);
         ++i)
        target = juce::jlimit(0.0f, 1.0f, target + signedStep);

    // Each key press is its own gesture.
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost(target);
    parameter.endChangeGesture();
    return true;
}

void FaceplateKnob::focusGained(FocusChangeType cause)
{
    // The ring shows only for focus reached by the Tab key, not for focus taken by a click.
    showFocusRing = cause == focusChangedByTabKey;
    repaint();
}

void FaceplateKnob::focusLost(FocusChangeType)
{
    showFocusRing = false;
    repaint();
}

//==============================================================================
void FaceplateKnob::paintFacePatches(juce::Graphics& g) const
{
    const auto face = shownFace();
    const auto* knobFace = shownKnobFace();

    if (knobFace == nullptr)
        return;

    // A non-null knob face means face is 1 to 4, so this index is in range.
    const auto& image = patchImages[static_cast<size_t>(face - 1)];

    if (!image.isValid())
        return;

    for (const auto& patch : knobFace->patches)
    {
        const auto pixels = imagePixelsOf(patch, assetScale, image);

        if (pixels.isEmpty())
            continue;

        // The clipped pixels' position goes back to faceplate units (divided by asset scale) and
        // then to local coordinates; the drawing scale undoes the asset scale.
        const auto at = pixels.getPosition().toFloat() / assetScale - origin;
        g.drawImageTransformed(image.getClippedImage(pixels),
                               juce::AffineTransform::scale(1.0f / assetScale).translated(at));
    }
}

void FaceplateKnob::paintLitValue(juce::Graphics& g) const
{
    const auto& current = currentLabels();

    // The lit value shows only when there are labels and no display face overrides the knob.
    if (current.empty() || displayFace != -1)
        return;

    const auto& image = litImages[static_cast<size_t>(activeFace)];

    if (!image.isValid())
        return;

    const auto p = scaleProportion();
    size_t nearest = 0;

    // The label whose value is nearest the current position lights; ties keep the earlier label.
    // With labels at 0, 0.5 and 1 and the knob at 0.7, the middle one lights.
    for (size_t i = 1; i < current.size(); ++i)
        if (std::abs(labelValueOf(current[i]) - p) < std::abs(labelValueOf(current[nearest]) - p))
            nearest = i;

    // The cut-out reaches 2 faceplate units beyond the label's rectangle.
    const auto pixels = imagePixelsOf(current[nearest].expanded(2.0f), assetScale, image);

    if (pixels.isEmpty())
        return;

    const auto at = pixels.getPosition().toFloat() / assetScale - origin;
    g.drawImageTransformed(image.getClippedImage(pixels),
                           juce::AffineTransform::scale(1.0f / assetScale).translated(at));
}

void FaceplateKnob::paintShadows(juce::Graphics& g, float s) const
{
    // Two shadows under the cap: a wide one offset down and right, and a tight one close under the
    // rim, both sized by the knob's scale.
    fillSoftDisc(g, localCentre.translated(3.5f * s, 10.0f * s), 29.6f * s, 59.2f * s, 0.5f);
    fillSoftDisc(g, localCentre.translated(0.5f * s, 2.0f * s), 35.15f * s, 42.18f * s, 0.65f);
}

// Light from the upper left catching the cap's rim: brightest at -45 degrees, gone 70 degrees
// either side.
void FaceplateKnob::paintRimLight(juce::Graphics& g, float s) const
{
    constexpr int segments = 18;
    constexpr float from = -115.0f, span = 140.0f;

    const auto arc = [&](float radius, float thickness, float alpha)
    {
        for (int k = 0; k < segments; ++k)
        {
            const auto a0 = from + span * static_cast<float>(k) / segments;
            const auto a1 = from + span * static_cast<float>(k + 1) / segments;
            const auto middle = 0.5f * (a0 + a1);
            // Maps the segment's middle so -45 degrees gives cos 0 = 1 and 70 degrees either side
            // gives cos 90 = 0; the arc from -115 to +25 covers exactly that span, and squaring
            // gives the falloff.
            const auto c = std::cos(juce::degreesToRadians((middle + 45.0f) * 90.0f / 70.0f));
            const auto strength = alpha * juce::jmax(0.0f, c * c);

            if (strength <= 0.0f)
                continue;

            juce::Path segment;
            segment.addCentredArc(localCentre.x, localCentre.y, radius, radius, 0.0f,
                                  juce::degreesToRadians(a0), juce::degreesToRadians(a1), true);
            g.setColour(juce::Colours::white.withAlpha(strength));
            g.strokePath(segment, juce::PathStrokeType(thickness, juce::PathStrokeType::curved,
                                                       juce::PathStrokeType::butt));
        }
    };

    // An outer rim line of fixed thickness and a brighter inner one whose radius and thickness
    // follow the knob's scale.
    arc(44.0f * s - 0.6f, 1.0f, 0.14f);
    arc(36.1f * s, 1.3f * s, 0.24f);
}

void FaceplateKnob::paint(juce::Graphics& g)
{
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    const auto s = scale;

    // Layer order: face patches and lit value first, then the focus ring, shadows, the rotated
    // cap, its rim light, and the unrotated light image on top.
    paintFacePatches(g);
    paintLitValue(g);

    const auto angle = static_cast<float>(juce::degreesToRadians(capAngleDegrees()));

    if (showFocusRing && hasKeyboardFocus(false))
    {
        const auto diameter = 2.11f * hitRadius;
        g.setColour(focusRingColour);
        g.drawEllipse(juce::Rectangle<float>(diameter, diameter).withCentre(localCentre),
                      juce::jmax(1.5f, 0.06f * hitRadius));
    }

    if (capImage.isValid())
    {
        paintShadows(g, s);

        const auto size = capImage.getBounds().toFloat();
        // Centres the image on the origin, scales asset pixels to faceplate units times the knob's
        // scale, rotates by the cap angle and moves it to the local centre.
        g.drawImageTransformed(capImage, juce::AffineTransform::translation(-size.getCentre())
                                             .scaled(s / assetScale)
                                             .rotated(angle)
                                             .translated(localCentre));
        paintRimLight(g, s);
    }

    if (lightImage.isValid())
    {
        const auto size = lightImage.getBounds().toFloat();
        g.drawImageTransformed(lightImage, juce::AffineTransform::translation(-size.getCentre())
                                               .scaled(s / assetScale)
                                               .translated(localCentre));
    }
}
